// Every command body, by the name the page calls it: each area declares its own.
#pragma once
#include "account/commands.h"
#include "providers/commands.h"
#include "store/commands.h"
