#pragma once

#include "http_message.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

// Announcement media under /media/ (outside the API, no token), made on first request:
// picture.png (320 × 200), animation.gif (1 × 1, two frames), large.jpg (4000 × 3000), truncated.png (a PNG
// cut in half), oversized.png (21 MB of zeros announced as a PNG), bomb.png (a valid 20000 × 20000
// grey PNG of 2.5 MB), heavy.png (a valid 9000 × 9000 grey PNG: 81 MB once decoded), clip.webm (the clip
// encoded at build time by make-media-clip), broken.webm (bytes that are no video); anything else is 404.
class MediaFiles {
  public:
    static constexpr std::string_view kPrefix = "/media/";
    HttpResponse serve(std::string_view name);

  private:
    std::unordered_map<std::string, HttpResponse> m_cache;
};

} // namespace velmora
