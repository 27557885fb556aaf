#pragma once
// curl_easy_perform that gives up within 50 ms once `stop` says so (a run's
// stop, the program's end), also while the server sends nothing.
#include <curl/curl.h>

#include <functional>

namespace velistra::update {

// CURLE_ABORTED_BY_CALLBACK when stopped.
CURLcode perform_until(CURL* easy, const std::function<bool()>& stop);

}  // namespace velistra::update
