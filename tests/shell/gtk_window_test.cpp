// The two windows on a real X server under a window manager: sizes, states,
// the operations the pages use, icons, and the main thread.
#include "gtk_harness.h"

using namespace velistra;
using namespace velistra::shell;
using namespace velistra::shell::gtk;
using namespace velistra::shell::gtk::testing;

namespace {

void xdotool(const std::string& args) { sh("xdotool " + args + " >/dev/null 2>&1"); }

}  // namespace

TEST(GtkWindows, MainOpensAt900x600FramelessAndCannotBeMadeSmallerThan700x500) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    const std::string id = h.xid("main");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(eventually([&] { return geometry(id).width == 900 && geometry(id).height == 600; }))
        << geometry(id).width << "x" << geometry(id).height;
    EXPECT_NE(xprop(id, "WM_NAME").find("\"velistra\""), std::string::npos);
    EXPECT_NE(xprop(id, "WM_CLASS").find("\"com.velistra.app\""), std::string::npos);
    EXPECT_NE(xprop(id, "_MOTIF_WM_HINTS").find("0x2, 0x0, 0x0"), std::string::npos)  // no decorations
        << xprop(id, "_MOTIF_WM_HINTS");

    // A resize request below the minimum is held at the minimum.
    xdotool("windowsize " + id + " 600 400");
    std::this_thread::sleep_for(500ms);
    Geometry g = geometry(id);
    EXPECT_GE(g.width, 700);
    EXPECT_GE(g.height, 500);

    // So is a drag of the bottom-right corner far inwards; dragging outwards grows it.
    xdotool("windowsize " + id + " 900 600");
    ASSERT_TRUE(eventually([&] { return geometry(id).width == 900; }));
    g = geometry(id);
    const int cx = g.x + g.width - 2, cy = g.y + g.height - 2;
    xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " sleep 0.2 mousedown 1 sleep 0.2 "
            "mousemove " + std::to_string(cx - 500) + " " + std::to_string(cy - 400) + " sleep 0.3 mouseup 1");
    EXPECT_TRUE(eventually([&] { return geometry(id).width == 700 && geometry(id).height == 500; }, 3s))
        << geometry(id).width << "x" << geometry(id).height;
    g = geometry(id);
    const int rx = g.x + g.width - 2, ry = g.y + g.height / 2;
    xdotool("mousemove " + std::to_string(rx) + " " + std::to_string(ry) + " sleep 0.2 mousedown 1 sleep 0.2 "
            "mousemove " + std::to_string(rx + 100) + " " + std::to_string(ry) + " sleep 0.3 mouseup 1");
    EXPECT_TRUE(eventually([&] { return geometry(id).width == 800 && geometry(id).height == 500; }, 3s))
        << geometry(id).width << "x" << geometry(id).height;
    if (const char* shot = std::getenv("VELISTRA_SHOT")) sh(std::string("import -window root ") + shot);
  });
}
