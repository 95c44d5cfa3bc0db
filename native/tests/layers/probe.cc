// Compiled as one layer with the header QY_PROBE_HEADER: builds when the layer may see it, and fails
// with "No such file or directory" when the header belongs to a layer above.
#include QY_PROBE_HEADER
