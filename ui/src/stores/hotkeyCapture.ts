// Whether the settings dialog is capturing a key for a hotkey setting. While it is, the main
// window's key handler leaves every key to the dialog.
let capturing = false;

export function setCapturingHotkey(value: boolean): void {
  capturing = value;
}

export function isCapturingHotkey(): boolean {
  return capturing;
}
