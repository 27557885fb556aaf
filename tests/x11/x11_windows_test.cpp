// Listing, focusing, minimising, restoring and closing a window; the same
// test runs under jwm (EWMH) and with no window manager at all.
#include "x11_support.h"

using namespace velistra::platform;
using namespace velistra::platform::x11::testing;

namespace {

// Titles are compared exactly and the first match in list order is returned as a copy, so tests
// need distinct titles. Every call takes a fresh list, which is what lets it be polled.
std::optional<WindowInfo> find(Platform& p, const std::string& title) {
  for (auto& w : p.windows.list())
    if (w.title == title) return w;
  return std::nullopt;
}

bool wm_running() {
  Display* d = XOpenDisplay(nullptr);
  // With True the atom is looked up but not created, so None comes back if no client has ever
  // interned it. The check below then short-circuits, as querying property None would raise an X
  // error.
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  // A missing property still returns Success, with zero items, so the n == 1 test is what tells a
  // running manager from none.
  bool present = check != None &&
                 XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &n,
                                    &after, &data) == Success &&
                 n == 1;
  if (data) XFree(data);
  XCloseDisplay(d);
  return present;
}

}  // namespace

TEST(X11Windows, ListFocusMinimiseRestoreClose) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  const bool wm = wm_running();
  const std::string title_a = "velistra テスト窓 A", title_b = "second window B";
  TestWindow a(300, 200, 320, 240, title_a);
  TestWindow b(700, 400, 320, 240, title_b);

  // Windows appear asynchronously, hence the polling. It is an ASSERT because the next line
  // dereferences the result of find.
  ASSERT_TRUE(eventually([&] { return find(p, title_a) && find(p, title_b); }));
  auto info = *find(p, title_a);
  EXPECT_TRUE(info.visible);
  // Front to back: B was mapped last.
  auto list = p.windows.list();
  // Gives an index into the snapshot above; a missing title yields list.size(), which sorts after
  // every real entry.
  auto pos = [&](const std::string& t) {
    return std::find_if(list.begin(), list.end(), [&](auto& w) { return w.title == t; }) - list.begin();
  };
  EXPECT_LT(pos(title_b), pos(title_a));

  ASSERT_TRUE(p.windows.bring_to_front(info.id));
  EXPECT_TRUE(eventually([&] { return p.windows.foreground_title() == title_a; }))
      << p.windows.foreground_title().value_or("(none)");
  EXPECT_TRUE(eventually([&] {
    auto l = p.windows.list();
    return !l.empty() && l.front().title == title_a;
  }));
  auto origin = p.windows.foreground_origin();
  ASSERT_TRUE(origin);
  if (!wm) {
    EXPECT_EQ(*origin, (PointI{300, 200}));
  }
  // The bounds are inclusive: x may be 260 to 340 and y 140 to 260.
  EXPECT_NEAR(origin->x, 300, 40);  // a manager may add a frame or nudge it
  EXPECT_NEAR(origin->y, 200, 60);

  ASSERT_TRUE(p.windows.show(info.id, ShowCommand::Minimize));
  EXPECT_TRUE(eventually([&] { return !a.mapped(); })) << "not minimised";
  EXPECT_TRUE(eventually([&] { return find(p, title_a) && find(p, title_a)->visible; }))
      << "a minimised window still counts as visible";

  ASSERT_TRUE(p.windows.show(info.id, ShowCommand::Restore));
  EXPECT_TRUE(eventually([&] { return a.mapped(); })) << "not restored";
  // Mapping the window again is not enough: Restore must also give it back the foreground.
  EXPECT_TRUE(eventually([&] { return p.windows.foreground_title() == title_a; }));

  ASSERT_TRUE(p.windows.request_close(info.id));
  EXPECT_TRUE(eventually([&] { return a.delete_requested(); })) << "no polite close request arrived";
  // The program decides; ours keeps its window, which stays listed.
  EXPECT_TRUE(find(p, title_a));

  // An id that matches no window must make the calls return false.
  const WindowId gone{0x7FFFFFF0};
  EXPECT_FALSE(p.windows.bring_to_front(gone));
  EXPECT_FALSE(p.windows.show(gone, ShowCommand::Minimize));
}

TEST(X11Windows, MaximiseFillsTheScreen) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  TestWindow a(100, 100, 200, 150, "to be maximised");
  ASSERT_TRUE(eventually([&] { return find(p, "to be maximised").has_value(); }));
  ASSERT_TRUE(p.windows.show(find(p, "to be maximised")->id, ShowCommand::Maximize));
  // The lock is taken inside the predicate, so it is released between polls.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(a.x_lock());
    XWindowAttributes attr;
    XGetWindowAttributes(a.display(), a.id(), &attr);
    // The window starts at 200x150, so only a real resize passes, and the screen must be larger
    // than 1500x800.
    return attr.width > 1500 && attr.height > 800;
  }));
}
