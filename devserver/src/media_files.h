#pragma once

#include "http_message.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

// Announcement media under /media/ (outside the API, no token), made on first request:
// picture.png (320 × 200), animation.gif (1 × 1, two frames), large.jpg (4000 × 3000), truncated.png (a PNG
// cut in half), oversized.png (21 MB of zeros announced as a PNG); anything else is 404.
class MediaFiles {
  public:
    static constexpr std::string_view kPrefix = "/media/";
    HttpResponse serve(std::string_view name);

  private:
    std::unordered_map<std::string, HttpResponse> m_cache;
};

} // namespace velmora
