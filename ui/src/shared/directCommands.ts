// The commands a view or dialog sends itself; every other command is sent by a store action (the
// rule: ui/README.md, "A view"). Only the stores and this file import bridge/commands.

// Queries: they change nothing.
export {
  captureScreenBase64,
  checkPlatformSetup,
  getCursorPos,
  getImageBase64,
  getMcpToken,
  isPlaying,
  isRecording,
  isScriptRunning,
  listImages,
  listLogEntries,
  loadScript,
  macroToScript,
  validateScript,
} from '../bridge/commands';

// Changes to what no store holds: the execution log, the template images, the backup (after an
// import the view reloads the lists through the store).
export { clearLogEntries, deleteImage, exportData, importData, saveImageRegion } from '../bridge/commands';

// The mini player: its window, and the buttons of the window that keeps no store (it polls what
// runs and sends the run commands itself).
export {
  cancelRecording,
  closeMiniPlayer,
  openMiniPlayer,
  pausePlayback,
  pauseScript,
  resumePlayback,
  resumeScript,
  startMiniPlayerDrag,
  stopPlayback,
  stopScript,
} from '../bridge/commands';
