function currentNavigator() {
  return typeof navigator === 'undefined' ? undefined : navigator;
}

function has(text, words) {
  const lower = text.toLowerCase();
  return words.some((word) => lower.includes(word.toLowerCase()));
}

// Operating system and processor for telemetry: case-insensitive, and the platform text counts too.
export function detectPlatform(nav = currentNavigator()) {
  if (!nav) return { os: 'unknown', arch: 'unknown' };
  const ua = typeof nav.userAgent === 'string' ? nav.userAgent : '';
  const platform = typeof nav.platform === 'string' ? nav.platform : '';

  let os = 'unknown';
  if (has(ua, ['Mac', 'iPhone', 'iPad', 'iPod']) || has(platform, ['Mac'])) os = 'darwin';
  else if (has(ua, ['Windows']) || has(platform, ['Win'])) os = 'windows';
  else if (has(ua, ['Linux', 'X11'])) os = 'linux';

  let arch = 'unknown';
  if (has(ua, ['arm64', 'aarch64'])) arch = 'aarch64';
  else if (has(ua, ['x86_64', 'x64', 'Win64', 'amd64']) || has(platform, ['Win32'])) arch = 'x86_64';

  return { os, arch };
}

// How the page draws its title bar: the user agent alone, case-sensitive.
export function detectTitleBarStyle(nav = currentNavigator()) {
  if (!nav) return 'unknown';
  const ua = typeof nav.userAgent === 'string' ? nav.userAgent : '';
  if (ua.includes('Macintosh') || ua.includes('Mac OS')) return 'macos';
  if (ua.includes('Windows')) return 'windows';
  if (ua.includes('Linux')) return 'linux';
  return 'unknown';
}
