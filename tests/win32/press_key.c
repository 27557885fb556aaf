/* A key pressed and released through the system's input queue, as a user's
 * press reaches every program's low-level hook: under Wine the keys typed on
 * the X server reach them only while a Wine window has the focus, and the
 * window journey presses the record key in a browser window that is not one.
 *   win32_press_key.exe VK   (decimal) */
#include <windows.h>

#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int vk = atoi(argv[1]);
  if (vk <= 0 || vk > 254) return 2;
  INPUT keys[2];
  ZeroMemory(keys, sizeof keys);
  keys[0].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = (WORD)vk;
  keys[1] = keys[0];
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  return SendInput(2, keys, sizeof(INPUT)) == 2 ? 0 : 1;
}
