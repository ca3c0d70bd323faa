/*
 * Converts print templates to and from JSON, singly and as the stored list. Single templates are
 * checked strictly and throw on a wrong type; the list reader turns that exception into a list
 * holding the built-in template, so its callers have at least one to print with.
 */
#include "print_template_model.h"

#include <stdexcept>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// A string, or absent for null/missing; any other type rejects the template.
std::optional<QString> optionalString(const Json &object, const char *key) {
    const Json &v = jsonAt(object, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        throw std::invalid_argument(std::string("template: ") + key + " is not a string");
    return fromStd(v.get<std::string>());
}

// Null and missing fail here too, but an empty string passes.
QString requiredString(const Json &object, const char *key) {
    const Json &v = jsonAt(object, key);
    if (!v.is_string())
        throw std::invalid_argument(std::string("template: ") + key + " missing or not a string");
    return fromStd(v.get<std::string>());
}

} // namespace

PrintTemplateModel PrintTemplateModel::builtInDefault() {
    PrintTemplateModel t;
    t.id = u"default"_s;
    t.name = u"افتراضي"_s;
    t.watermarkText = u"وصفة طبية"_s;
    t.footerNote = u"هذه الوثيقة صادرة إلكترونيًا عبر نظام ZAN DOCTOR."_s;
    t.showLogo = true;
    return t;
}

PrintTemplateModel PrintTemplateModel::fromJson(const Json &object) {
    if (!object.is_object())
        throw std::invalid_argument("template: not an object");
    PrintTemplateModel t;
    t.id = requiredString(object, "id");
    t.name = requiredString(object, "name");
    // A missing watermark gets the default text, while a stored empty one stays empty and keeps
    // the watermark off. A missing footer note becomes empty, not the built-in note.
    t.watermarkText = optionalString(object, "watermarkText").value_or(u"وصفة طبية"_s);
    t.footerNote = optionalString(object, "footerNote").value_or(QString());
    const Json &showLogo = jsonAt(object, "showLogo");
    if (showLogo.is_null())
        t.showLogo = true;
    else if (showLogo.is_boolean())
        t.showLogo = showLogo.get<bool>();
    else
        throw std::invalid_argument("template: showLogo is not a boolean");
    t.headerLine = optionalString(object, "headerLine");
    return t;
}

Json PrintTemplateModel::toJson() const {
    Json o = Json::object();
    o["id"] = toStd(id);
    o["name"] = toStd(name);
    o["watermarkText"] = toStd(watermarkText);
    o["footerNote"] = toStd(footerNote);
    o["showLogo"] = showLogo;
    // Null reads back as an absent header line, which stays distinct from an empty one.
    o["headerLine"] = headerLine ? Json(toStd(*headerLine)) : Json(nullptr);
    return o;
}

QList<PrintTemplateModel> PrintTemplateModel::listFromJson(const std::optional<QString> &text) {
    const QList<PrintTemplateModel> defaultOnly{builtInDefault()};
    // No text, unparsable text, a non-array and an empty array all end in the same fallback.
    if (!text || text->isEmpty())
        return defaultOnly;
    const std::optional<Json> doc = parseJson(*text);
    if (!doc || !doc->is_array() || doc->empty())
        return defaultOnly;
    QList<PrintTemplateModel> list;
    // Type errors from fromJson arrive as std::invalid_argument, the one exception caught here.
    // Other exceptions pass through to the caller.
    try {
        for (const Json &element : *doc)
            list.append(fromJson(element));
    } catch (const std::invalid_argument &) {
        return defaultOnly; // one bad element discards the whole stored list
    }
    return list;
}

// An empty list is written as an empty array, which listFromJson reads back as the default-only
// list.
QString PrintTemplateModel::listToJson(const QList<PrintTemplateModel> &list) {
    Json array = Json::array();
    for (const PrintTemplateModel &t : list)
        array.push_back(t.toJson());
    return toJsonText(array);
}

bool PrintTemplateModel::watermarkOn() const {
    return !watermarkText.isEmpty() && watermarkText != u"—"_s;
}

} // namespace velmora
