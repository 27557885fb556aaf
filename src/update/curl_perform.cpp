/*
 * Drives one easy handle through a temporary multi handle, asking the predicate before each step,
 * and returns the transfer's own result.
 */
#include "update/curl_perform.h"

#include <memory>

namespace velistra::update {

CURLcode perform_until(CURL* easy, const std::function<bool()>& stop) {
  if (!stop) return curl_easy_perform(easy);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  int running = 1;
  while (running) {
    if (stop()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    // The short wait brings the loop back to stop() even on a silent connection.
    if (running && curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
  }
  if (!running) {
    int left = 0;
    // A transfer's result arrives only as a message; CURLM_OK above does not mean it succeeded.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
  }
  // The caller still owns the easy handle, so it is detached before the multi handle is cleaned
  // up.
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

}  // namespace velistra::update
