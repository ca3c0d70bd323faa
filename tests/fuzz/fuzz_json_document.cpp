// parseJson, the one door for documents from outside. It must refuse exactly what the JSON library
// refuses plus what nests deeper than kMaxJsonDepth, never build such a document, and what it accepts
// must print and read back unchanged.
#include "core/utils/json.h"
#include "harness_support.h"

#include <algorithm>
#include <string_view>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const std::optional<Json> doc = parseJson(bytes);

    // The library's own verdict and the deepest level it met, told by its parse callback; the callback
    // keeps nothing, so even a very deep text builds no deep value here.
    int deepest = 0;
    const Json reference = Json::parse(
        bytes.constBegin(), bytes.constEnd(),
        [&deepest](int depth, Json::parse_event_t event, Json &) {
            if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
                deepest = std::max(deepest, depth + 1);
            return false;
        },
        false);
    const bool valid = !reference.is_discarded();
    FUZZ_CHECK(doc.has_value() == (valid && deepest <= kMaxJsonDepth));
    if (valid) {
        // On a valid document the bracket scan measures exactly the parser's depth.
        const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        FUZZ_CHECK(!jsonNestsDeeperThan(text, deepest));
        FUZZ_CHECK(deepest == 0 || jsonNestsDeeperThan(text, deepest - 1));
    }

    if (!doc)
        return 0;
    const QByteArray printed = toJsonBytes(*doc);
    const std::optional<Json> again = parseJson(printed);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *doc);

    // The tolerant readers take any value.
    (void)_jsonInt(*doc);
    (void)_jsonDouble(*doc);
    (void)jsonTextForm(*doc);
    if (doc->is_object()) {
        for (const auto &item : doc->items()) {
            (void)_jsonInt(item.value());
            (void)_jsonDouble(item.value());
            (void)jsonOptText(*doc, item.key().c_str());
        }
    }
    return 0;
}
