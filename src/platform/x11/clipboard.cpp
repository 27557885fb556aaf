/*
 * Serves the X11 CLIPBOARD selection from one worker thread that owns the connection while it
 * runs. Callers put a request with a promise into a locked queue, wake the worker through a pipe
 * and block on the future. A set takes ownership and keeps the text here, to be handed out
 * whenever another program asks; a get is answered from that text or by asking the current owner.
 * Large texts travel by the INCR protocol, in pieces paced by the deletion of a property, in
 * either direction. Events, timeouts and requests meet in run(), so the transfer state needs no
 * lock.
 */
#include "core/utf8.h"
#include "platform/x11/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace velistra::platform::x11 {

namespace {
using Clock = std::chrono::steady_clock;
// Limits the silence of the other program, not the whole transfer: each INCR piece that arrives
// starts it again.
constexpr auto kFetchTimeout = std::chrono::seconds(3);
constexpr std::size_t kMaxChunk = 256 * 1024;

std::string utf8_to_latin1(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += char(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      // For example, the bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9, the Latin-1 letter é.
      // Two-byte characters above 0xFF become a question mark.
      char32_t cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      out += cp <= 0xFF ? char(cp) : '?';
      i += 2;
    } else {
      // A longer sequence becomes one question mark, not one per byte: the loop below skips its
      // continuation bytes, so E2 82 AC gives a single '?'.
      out += '?';
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}
}  // namespace

struct X11Clipboard::Impl {
  DisplayPtr dpy;
  Window win = 0;
  Atom clipboard, targets, utf8, string, text, text_plain_utf8, text_plain, incr, property;
  int wake[2] = {-1, -1};
  std::thread thread;

  std::mutex m;  // guards the request queue and quit
  struct Request {
    bool set;
    std::string text;
    // Must be fulfilled exactly once: the caller blocks on its future, and a second set_value
    // would throw.
    std::promise<Result<std::string>> done;
  };
  std::deque<Request> queue;
  bool quit = false;

  // Thread-owned state below.
  bool owned = false;
  std::string owned_text;
  struct Outgoing {  // an INCR transfer to one requestor
    std::string data;
    std::size_t pos = 0;
    Atom type;
  };
  // Keyed by window and property, since a deletion event names just these two.
  std::map<std::pair<Window, Atom>, Outgoing> outgoing;
  struct Fetch {
    Request req;
    Atom target;
    bool incr = false;
    std::string data;
    Clock::time_point deadline;
  };
  std::optional<Fetch> fetch;

  std::size_t chunk() const {
    // Request sizes are counted in four-byte units, and the extended size is 0 when the server
    // lacks big requests. A maximum of 65535 gives 262140 - 1024 = 261116 bytes, leaving room for
    // the request's header; larger maxima are capped at kMaxChunk.
    long max = XExtendedMaxRequestSize(dpy.get());
    if (max == 0) max = XMaxRequestSize(dpy.get());
    return std::min<std::size_t>(kMaxChunk, std::size_t(max) * 4 - 1024);
  }

  void post(Request r) {
    {
      std::lock_guard lock(m);
      queue.push_back(std::move(r));
    }
    // Written after the push, so that the worker finds the request once it wakes. A full pipe does
    // no harm, because a wake-up is then already pending.
    char c = 1;
    [[maybe_unused]] auto n = write(wake[1], &c, 1);
  }

  void run() {
    Display* d = dpy.get();
    const int xfd = ConnectionNumber(d);
    for (;;) {
      // Xlib may already have read events into its own queue, where poll on the socket would not
      // see them; they are drained before the thread sleeps.
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        handle(e);
      }
      if (fetch && Clock::now() > fetch->deadline) {
        fetch->req.done.set_value(fail("クリップボードの読み取りがタイムアウトしました"));
        fetch.reset();
      }
      // One fetch at a time, as there is a single receiving property. Until it ends, further
      // requests and quit wait.
      if (!fetch) {
        std::unique_lock lock(m);
        if (quit) break;
        if (!queue.empty()) {
          Request r = std::move(queue.front());
          queue.pop_front();
          lock.unlock();
          begin(std::move(r));
          continue;
        }
      }
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // The 50 ms limit lets the fetch deadline be checked even when no event comes.
      poll(fds, 2, 50);
      if (fds[1].revents & POLLIN) {
        char buf[64];
        // Empties the pipe, which is non-blocking, so the last read fails instead of hanging.
        while (read(wake[0], buf, sizeof buf) > 0) {
        }
      }
    }
    // Fail whatever is still waiting.
    if (fetch) fetch->req.done.set_value(fail("クリップボードは終了しました"));
    std::lock_guard lock(m);
    for (auto& r : queue) r.done.set_value(fail("クリップボードは終了しました"));
    queue.clear();
  }

  void begin(Request r) {
    Display* d = dpy.get();
    if (r.set) {
      owned_text = std::move(r.text);
      XSetSelectionOwner(d, clipboard, win, CurrentTime);
      // XSetSelectionOwner reports no result; asking the server who the owner is shows whether it
      // took effect.
      owned = XGetSelectionOwner(d, clipboard) == win;
      r.done.set_value(owned ? Result<std::string>(std::string())
                             : Result<std::string>(fail("クリップボードを所有できません")));
      return;
    }
    if (owned) {
      r.done.set_value(owned_text);
      return;
    }
    // A clipboard nobody owns reads as empty text, not as an error.
    if (XGetSelectionOwner(d, clipboard) == None) {
      r.done.set_value(std::string());
      return;
    }
    start_fetch(std::move(r), utf8);
  }

  void start_fetch(Request r, Atom target) {
    Display* d = dpy.get();
    // Removes any remainder of an earlier fetch, which could otherwise be taken for this answer.
    // The reply comes later as a SelectionNotify event.
    XDeleteProperty(d, win, property);
    XConvertSelection(d, clipboard, target, property, win, CurrentTime);
    XFlush(d);
    fetch = Fetch{std::move(r), target, false, {}, Clock::now() + kFetchTimeout};
  }

  // Reads and deletes our property; nullopt when it is not there.
  std::optional<std::pair<Atom, std::string>> take_property() {
    Display* d = dpy.get();
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in four-byte units and large enough for the whole property. Passing True
    // deletes it once read, which is also the signal for an INCR sender to write its next piece.
    if (XGetWindowProperty(d, win, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &n, &after, &data) !=
        Success)
      return std::nullopt;
    std::string bytes;
    if (data) {
      // Data of another format leaves the bytes empty but keeps the type, which is what an INCR
      // announcement is recognised by.
      if (format == 8) bytes.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    if (type == None) return std::nullopt;
    return std::pair{type, std::move(bytes)};
  }

  void finish_fetch(std::string bytes) {
    const bool latin1 = fetch->target == string;
    fetch->req.done.set_value(latin1 ? latin1_to_utf8(bytes) : utf8_lossy(bytes));
    fetch.reset();
  }

  void handle(XEvent& e) {
    Display* d = dpy.get();
    switch (e.type) {
      case SelectionRequest: serve(e.xselectionrequest); break;
      case SelectionClear:
        if (e.xselectionclear.selection == clipboard) {
          // Another program has taken the clipboard, so later gets must ask it and not use our
          // text.
          owned = false;
          owned_text.clear();
        }
        break;
      case SelectionNotify: {
        if (!fetch || e.xselection.requestor != win) break;
        if (e.xselection.property == None) {
          // No UTF-8 form: try plain Latin-1 text, then give up with nothing.
          if (fetch->target == utf8) {
            Request r = std::move(fetch->req);
            fetch.reset();
            start_fetch(std::move(r), string);
          } else {
            fetch->req.done.set_value(std::string());
            fetch.reset();
          }
          break;
        }
        auto prop = take_property();
        if (!prop) {
          fetch->req.done.set_value(std::string());
          fetch.reset();
        } else if (prop->first == incr) {
          fetch->incr = true;  // chunks follow as new values of the property
          fetch->deadline = Clock::now() + kFetchTimeout;
        } else {
          finish_fetch(std::move(prop->second));
        }
        break;
      }
      case PropertyNotify: {
        const auto& p = e.xproperty;
        // Counts only after the INCR announcement. The property's first value also raises this
        // event, but belongs to the SelectionNotify branch.
        if (p.window == win && p.atom == property && p.state == PropertyNewValue && fetch && fetch->incr) {
          auto prop = take_property();
          if (!prop) break;
          // A zero-length piece marks the end of the transfer. The pieces are joined before
          // decoding, since a character may be split between two.
          if (prop->second.empty()) {
            finish_fetch(std::move(fetch->data));
          } else {
            fetch->data += prop->second;
            fetch->deadline = Clock::now() + kFetchTimeout;
          }
        } else if (p.state == PropertyDelete) {
          // Deletions of our own property come here too and find no outgoing entry.
          continue_incr(p.window, p.atom);
        }
        break;
      }
      default: break;
    }
    (void)d;
  }

  void serve(const XSelectionRequestEvent& rq) {
    Display* d = dpy.get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = rq.requestor;
    reply.selection = rq.selection;
    reply.target = rq.target;
    reply.time = rq.time;
    // None means refusal. The reply goes out in either case, because the requestor is waiting for
    // one.
    reply.property = None;
    const Atom prop = rq.property == None ? rq.target : rq.property;  // obsolete requestors
    ErrorTrap trap(d);
    if (owned && rq.selection == clipboard) {
      if (rq.target == targets) {
        const Atom list[] = {targets, utf8, string, text, text_plain_utf8, text_plain};
        XChangeProperty(d, rq.requestor, prop, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 6);
        reply.property = prop;
      } else if (rq.target == utf8 || rq.target == text || rq.target == text_plain_utf8 || rq.target == string ||
                 rq.target == text_plain) {
        const bool latin1 = rq.target == string || rq.target == text_plain;
        std::string data = latin1 ? utf8_to_latin1(owned_text) : owned_text;
        const Atom type = latin1 ? string : utf8;
        if (data.size() > chunk()) {
          // Too big for one request: announce INCR, then send chunks each
          // time the requestor deletes the property.
          XSelectInput(d, rq.requestor, PropertyChangeMask);
          // Xlib takes format 32 data as an array of long, even where long has 64 bits.
          const long size = long(data.size());
          XChangeProperty(d, rq.requestor, prop, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          outgoing[{rq.requestor, prop}] = Outgoing{std::move(data), 0, type};
        } else {
          XChangeProperty(d, rq.requestor, prop, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        }
        reply.property = prop;
      }
    }
    XSendEvent(d, rq.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
    trap.failed();
  }

  void continue_incr(Window requestor, Atom prop) {
    auto it = outgoing.find({requestor, prop});
    if (it == outgoing.end()) return;
    Display* d = dpy.get();
    auto& o = it->second;
    // With 600000 bytes and a chunk of 261116, the calls send 261116, 261116, 77768 and finally 0
    // bytes.
    const std::size_t n = std::min(chunk(), o.data.size() - o.pos);
    ErrorTrap trap(d);
    XChangeProperty(d, requestor, prop, o.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(o.data.data() + o.pos), int(n));
    o.pos += n;
    if (n == 0) {  // the empty chunk that ends the transfer has gone out
      XSelectInput(d, requestor, NoEventMask);
      outgoing.erase(it);
    }
    XFlush(d);
    // Erases by key, because the iterator and o may already be invalid from the branch above; a
    // missing key is harmless.
    if (trap.failed()) outgoing.erase({requestor, prop});  // the requestor went away
  }
};

Result<std::unique_ptr<X11Clipboard>> X11Clipboard::start(DisplayPtr display) {
  auto impl = std::make_unique<Impl>();
  Display* d = display.get();
  impl->dpy = std::move(display);
  // Never mapped: it exists to own the selection and to receive properties.
  impl->win = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  // Without this mask the pieces of an incoming INCR transfer would go unnoticed.
  XSelectInput(d, impl->win, PropertyChangeMask);
  impl->clipboard = atom(d, "CLIPBOARD");
  impl->targets = atom(d, "TARGETS");
  impl->utf8 = atom(d, "UTF8_STRING");
  impl->string = XA_STRING;
  impl->text = atom(d, "TEXT");
  impl->text_plain_utf8 = atom(d, "text/plain;charset=utf-8");
  impl->text_plain = atom(d, "text/plain");
  impl->incr = atom(d, "INCR");
  impl->property = atom(d, "VELISTRA_CLIPBOARD");
  XSync(d, False);
  if (pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0)
    return fail("クリップボードを開始できません: " + os_error_text(errno));
  // The Impl stays at its heap address while the unique_ptr moves on, so the thread can keep this
  // pointer.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Clipboard::~X11Clipboard() {
  {
    std::lock_guard lock(impl_->m);
    impl_->quit = true;
  }
  char c = 1;
  [[maybe_unused]] auto n = write(impl_->wake[1], &c, 1);
  // The join comes before the window and the pipe are released, as the worker uses both until it
  // returns.
  impl_->thread.join();
  XDestroyWindow(impl_->dpy.get(), impl_->win);
  XSync(impl_->dpy.get(), False);
  for (int fd : impl_->wake) close(fd);
}

Result<std::string> X11Clipboard::get_text() {
  std::promise<Result<std::string>> p;
  auto f = p.get_future();
  impl_->post({false, {}, std::move(p)});
  // Blocks until the worker answers; a silent owner ends in the timeout error.
  return f.get();
}

Status X11Clipboard::set_text(std::string_view utf8) {
  std::promise<Result<std::string>> p;
  auto f = p.get_future();
  impl_->post({true, std::string(utf8), std::move(p)});
  auto r = f.get();
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace velistra::platform::x11
