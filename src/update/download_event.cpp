/*
 * Turns a download event into the JSON object the page reads, with fields chosen by the event's
 * kind.
 */
#include "update/https_get.h"

namespace velistra::update {

nlohmann::ordered_json progress_payload(const DownloadEvent& event) {
  using nlohmann::ordered_json;
  switch (event.kind) {
    case DownloadEvent::Started: {
      ordered_json out = {{"event", "Started"}};
      // Without an announced length the key stays, with null as its value.
      out["contentLength"] = event.content_length ? ordered_json(*event.content_length) : ordered_json(nullptr);
      return out;
    }
    case DownloadEvent::Progress: return {{"event", "Progress"}, {"chunkLength", event.chunk_length}};
    case DownloadEvent::Finished: break;
  }
  return {{"event", "Finished"}};
}

}  // namespace velistra::update
