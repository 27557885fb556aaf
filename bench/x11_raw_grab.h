#pragma once
// The reference side of the capture benchmarks: the root window read raw
// through MIT-SHM with Xlib alone, none of the program's capture code.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace velistra::bench {

// An image of the whole screen attached to a new shared segment (removed once
// both sides hold it), or null.
inline XImage* attach_root_shm(Display* d, XShmSegmentInfo& shm) {
  const int scr = DefaultScreen(d);
  XImage* image = XShmCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, nullptr, &shm,
                                  unsigned(DisplayWidth(d, scr)), unsigned(DisplayHeight(d, scr)));
  if (!image) return nullptr;
  shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  if (shm.shmid < 0) return nullptr;
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  const bool ok = XShmAttach(d, &shm);
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  return ok ? image : nullptr;
}

}  // namespace velistra::bench
