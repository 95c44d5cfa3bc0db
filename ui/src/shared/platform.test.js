import { describe, expect, test } from 'vitest';
import { detectPlatform, detectTitleBarStyle } from './platform.js';

const WINDOWS_WEBVIEW =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0';
const LINUX_WEBKIT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15';
const MAC_ARM = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) arm64';

describe('detectPlatform and detectTitleBarStyle', () => {
  test.each([
    ['Windows webview', { userAgent: WINDOWS_WEBVIEW, platform: 'Win32' }, 'windows', 'x86_64', 'windows'],
    ['Linux WebKitGTK', { userAgent: LINUX_WEBKIT, platform: 'Linux x86_64' }, 'linux', 'x86_64', 'linux'],
    ['Macintosh on arm', { userAgent: MAC_ARM, platform: 'MacIntel' }, 'darwin', 'aarch64', 'macos'],
    ['X11 without Linux', { userAgent: 'Mozilla/5.0 (X11; FreeBSD amd64)', platform: '' }, 'linux', 'x86_64', 'unknown'],
    ['no known word', { userAgent: 'SomeAgent/1.0', platform: '' }, 'unknown', 'unknown', 'unknown'],
    ['lower-case words count for telemetry only', { userAgent: 'agent (linux; aarch64)' }, 'linux', 'aarch64', 'unknown'],
    ['platform text alone', { userAgent: '', platform: 'Win32' }, 'windows', 'x86_64', 'unknown'],
    ['Mac platform text beats a Windows agent', { userAgent: 'Windows', platform: 'MacIntel' }, 'darwin', 'unknown', 'windows'],
    ['iPad agent', { userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)' }, 'darwin', 'unknown', 'macos'],
    ['missing texts', {}, 'unknown', 'unknown', 'unknown'],
  ])('%s', (_name, nav, os, arch, titleBar) => {
    expect(detectPlatform(nav)).toEqual({ os, arch });
    expect(detectTitleBarStyle(nav)).toBe(titleBar);
  });

  test('no navigator at all', () => {
    expect(detectPlatform(null)).toEqual({ os: 'unknown', arch: 'unknown' });
    expect(detectTitleBarStyle(null)).toBe('unknown');
  });
});
