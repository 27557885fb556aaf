#pragma once
// Polls a condition in real time until it holds or the limit passes; it is
// asked once more at the limit, so a slow last try still counts. `between`
// runs between tries (a GTK test pumps its main loop there).
#include <chrono>
#include <thread>

namespace velistra::test_support {

struct Sleep {
  std::chrono::milliseconds every{10};
  void operator()() const { std::this_thread::sleep_for(every); }
};

template <class Holds, class Between = Sleep>
bool eventually(Holds&& holds, std::chrono::milliseconds limit = std::chrono::seconds(10), Between between = {}) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (holds()) return true;
    between();
  }
  return holds();
}

}  // namespace velistra::test_support
