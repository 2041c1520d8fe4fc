/*
 * Reads an SVG into a tree and writes a new drawing that holds only elements, attributes and
 * values the tables below allow. rewrite_svg runs the steps in order: read_svg_tree resolves
 * namespaces, IdNames chooses the written ids, SvgWriter walks the tree, and take() cuts links
 * whose target was not written. Ids are collected from the whole tree before writing, since a
 * reference may stand before its target. The writer remembers the first drawn element it had to
 * leave out, and kept_drawing then keeps a rendered PNG instead. The yes-or-no functions at the
 * end read the same tables, so a change to a table reaches both.
 */
#include "platform/picture/svg_rewrite.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ascii.hpp"
#include "platform/picture/picture.hpp"
#include "platform/xml_reader.hpp"

namespace parvel::platform {
namespace {

// Namespaces are compared as exact strings. SvgWriter spells the first two out again in the root's
// start tag, so they must change together.
constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
// The elements a drawing may hold; the reader's own limit is for a tree it
// keeps, and so is this.
constexpr size_t kMaxSvgElements = XmlLimits{}.max_elements;

using Words = std::initializer_list<std::string_view>;

// What a value may be.
enum class Kind {
  Text,          // any text (lengths, coordinates, path data, lists)
  Css,           // a style value: no escapes, no rule or block, functions of colour and url(#id) only
  Declarations,  // a style attribute: declarations of the properties below
  Words,         // one of the words given
  Aspect,        // a preserveAspectRatio value
  Ref,           // "#id", to an id of the drawing
};

// `words` is read only for Kind::Words. A rule of that kind with an empty list would refuse every
// value.
struct AttrRule {
  std::string_view name;
  Kind kind;
  Words words = {};
};

// The attribute groups of SVG 1.1, as the modules of its schema gather them.
enum Group : uint32_t {
  kCond = 1u << 0,
  kStyle = 1u << 1,
  kContainer = 1u << 2,
  kViewport = 1u << 3,
  kTextAttr = 1u << 4,
  kTextContent = 1u << 5,
  kFont = 1u << 6,
  kPaint = 1u << 7,
  kColor = 1u << 8,
  kOpacity = 1u << 9,
  kGraphics = 1u << 10,
  kMarker = 1u << 11,
  kGradient = 1u << 12,
  kClip = 1u << 13,
  kMask = 1u << 14,
  kFilter = 1u << 15,
  kFilterColor = 1u << 16,
  kLight = 1u << 17,  // flood-color, flood-opacity, lighting-color
  kXLink = 1u << 18,
  kResult = 1u << 19,  // the result of a filter primitive
  kIn = 1u << 20,
  kGradientFrame = 1u << 21,  // the units, transform and spread of a gradient
  kBox = 1u << 22,            // x, y, width, height
  // This set also decides what style text may set: property_rule looks in these groups only, so a
  // group added here is opened to style attributes and style sheets on any element.
  kPresentation = kContainer | kViewport | kTextAttr | kTextContent | kFont | kPaint | kColor | kOpacity | kGraphics |
                  kMarker | kGradient | kClip | kMask | kFilter | kFilterColor | kLight,
  // What every filter primitive carries.
  kPrimitive = kResult | kBox,
  // What every shape carries.
  kShape = kCond | kStyle | kPaint | kColor | kOpacity | kGraphics | kClip | kMask | kFilter,
  // What every piece of text carries.
  kTextual = kCond | kStyle | kTextContent | kFont | kPaint | kColor | kOpacity | kGraphics | kClip | kMask | kFilter,
};

// `group` is meant to be a single bit. attribute_rule takes a group as soon as one bit is shared,
// so a combined value here would open its attributes to elements that carry only a part of it.
struct GroupRules {
  Group group;
  std::initializer_list<AttrRule> attrs;
};

// Names and words are compared exactly, case included. An attribute found neither here nor among
// an element's own rules is not written.
const GroupRules kGroups[] = {
    {kCond, {{"requiredFeatures", Kind::Text}, {"requiredExtensions", Kind::Text}, {"systemLanguage", Kind::Text}}},
    {kStyle, {{"style", Kind::Declarations}, {"class", Kind::Text}}},
    {kContainer, {{"enable-background", Kind::Css}}},
    {kViewport, {{"clip", Kind::Css}, {"overflow", Kind::Words, {"visible", "hidden", "scroll", "auto", "inherit"}}}},
    {kTextAttr, {{"writing-mode", Kind::Words, {"lr-tb", "rl-tb", "tb-rl", "lr", "rl", "tb", "inherit"}}}},
    {kTextContent,
     {{"alignment-baseline",
       Kind::Words,
       {"auto", "baseline", "before-edge", "text-before-edge", "middle", "central", "after-edge", "text-after-edge",
        "ideographic", "alphabetic", "hanging", "mathematical", "inherit"}},
      {"baseline-shift", Kind::Css},
      {"direction", Kind::Words, {"ltr", "rtl", "inherit"}},
      {"dominant-baseline",
       Kind::Words,
       {"auto", "use-script", "no-change", "reset-size", "ideographic", "alphabetic", "hanging", "mathematical",
        "central", "middle", "text-after-edge", "text-before-edge", "inherit"}},
      {"glyph-orientation-horizontal", Kind::Css},
      {"glyph-orientation-vertical", Kind::Css},
      {"kerning", Kind::Css},
      {"letter-spacing", Kind::Css},
      {"text-anchor", Kind::Words, {"start", "middle", "end", "inherit"}},
      {"text-decoration", Kind::Css},
      {"unicode-bidi", Kind::Words, {"normal", "embed", "bidi-override", "inherit"}},
      {"word-spacing", Kind::Css}}},
    {kFont,
     {{"font-family", Kind::Css},
      {"font-size", Kind::Css},
      {"font-style", Kind::Words, {"normal", "italic", "oblique", "inherit"}},
      {"font-weight",
       Kind::Words,
       {"normal", "bold", "bolder", "lighter", "100", "200", "300", "400", "500", "600", "700", "800", "900",
        "inherit"}},
      {"font-size-adjust", Kind::Css},
      {"font-stretch",
       Kind::Words,
       {"normal", "wider", "narrower", "ultra-condensed", "extra-condensed", "condensed", "semi-condensed",
        "semi-expanded", "expanded", "extra-expanded", "ultra-expanded", "inherit"}},
      {"font-variant", Kind::Words, {"normal", "small-caps", "inherit"}}}},
    {kPaint,
     {{"fill", Kind::Css},
      {"fill-rule", Kind::Words, {"nonzero", "evenodd", "inherit"}},
      {"stroke", Kind::Css},
      {"stroke-dasharray", Kind::Css},
      {"stroke-dashoffset", Kind::Css},
      {"stroke-linecap", Kind::Words, {"butt", "round", "square", "inherit"}},
      {"stroke-linejoin", Kind::Words, {"miter", "round", "bevel", "inherit"}},
      {"stroke-miterlimit", Kind::Css},
      {"stroke-width", Kind::Css}}},
    {kColor,
     {{"color", Kind::Css},
      {"color-interpolation", Kind::Words, {"auto", "sRGB", "linearRGB", "inherit"}},
      {"color-rendering", Kind::Words, {"auto", "optimizeSpeed", "optimizeQuality", "inherit"}}}},
    {kOpacity, {{"opacity", Kind::Css}, {"fill-opacity", Kind::Css}, {"stroke-opacity", Kind::Css}}},
    {kGraphics,
     {{"display",
       Kind::Words,
       {"inline", "block", "list-item", "run-in", "compact", "marker", "table", "inline-table", "table-row-group",
        "table-header-group", "table-footer-group", "table-row", "table-column-group", "table-column", "table-cell",
        "table-caption", "none", "inherit"}},
      {"visibility", Kind::Words, {"visible", "hidden", "collapse", "inherit"}},
      {"image-rendering", Kind::Words, {"auto", "optimizeSpeed", "optimizeQuality", "inherit"}},
      {"pointer-events",
       Kind::Words,
       {"visiblePainted", "visibleFill", "visibleStroke", "visible", "painted", "fill", "stroke", "all", "none",
        "inherit"}},
      {"shape-rendering", Kind::Words, {"auto", "optimizeSpeed", "crispEdges", "geometricPrecision", "inherit"}},
      {"text-rendering",
       Kind::Words,
       {"auto", "optimizeSpeed", "optimizeLegibility", "geometricPrecision", "inherit"}}}},
    {kMarker, {{"marker-start", Kind::Css}, {"marker-mid", Kind::Css}, {"marker-end", Kind::Css}}},
    {kGradient, {{"stop-color", Kind::Css}, {"stop-opacity", Kind::Css}}},
    {kClip, {{"clip-path", Kind::Css}, {"clip-rule", Kind::Words, {"nonzero", "evenodd", "inherit"}}}},
    {kMask, {{"mask", Kind::Css}}},
    {kFilter, {{"filter", Kind::Css}}},
    {kFilterColor, {{"color-interpolation-filters", Kind::Words, {"auto", "sRGB", "linearRGB", "inherit"}}}},
    {kLight, {{"flood-color", Kind::Css}, {"flood-opacity", Kind::Css}, {"lighting-color", Kind::Css}}},
    {kXLink, {{"xlink:href", Kind::Ref}}},
    {kBox, {{"x", Kind::Text}, {"y", Kind::Text}, {"width", Kind::Text}, {"height", Kind::Text}}},
    {kResult, {{"result", Kind::Text}}},
    {kIn, {{"in", Kind::Text}}},
    {kGradientFrame,
     {{"gradientUnits", Kind::Words, {"userSpaceOnUse", "objectBoundingBox"}},
      {"gradientTransform", Kind::Text},
      {"spreadMethod", Kind::Words, {"pad", "reflect", "repeat"}}}},
};

// What an element may hold.
enum class Model {
  // Neither elements nor character data: stops, merge nodes and the filter primitives other than
  // feMerge.
  Empty,
  Graphic,    // the drawing's own content: groups, shapes, text, paint servers, ...
  Switch,     // descriptions, then what a switch chooses among
  Described,  // descriptions only (a shape)
  Text,       // character data and the pieces of a text
  Span,       // character data and spans
  Gradient,   // descriptions, then stops
  Clip,       // descriptions, then shapes, texts and uses
  Filter,     // descriptions, then filter primitives
  Merge,      // merge nodes
  Chars,      // character data only (title, desc, style)
};

// `own` is searched before the groups, so an element can have an attribute without its whole
// group: feFlood takes flood-color and flood-opacity but not lighting-color. Without one of the
// `required` attributes SvgWriter writes nothing for the element.
struct ElementRule {
  std::string_view name;
  uint32_t groups;
  std::initializer_list<AttrRule> own;
  Model model;
  Words required = {};
};

// "image" and "foreignObject" are missing on purpose of the lists and of kElements alike: they are
// not written, and draws() decides whether their loss is reported.
constexpr std::string_view kGraphicChildren[] = {"svg",     "g",        "defs",    "symbol",         "use",
                                                 "switch",  "a",        "rect",    "circle",         "ellipse",
                                                 "line",    "polyline", "polygon", "path",           "text",
                                                 "pattern", "clipPath", "mask",    "linearGradient", "radialGradient",
                                                 "marker",  "filter",   "style",   "title",          "desc"};
// Descriptions are not listed here; model_holds adds them for a switch, as it does for the clip
// children and the primitives.
constexpr std::string_view kSwitchChildren[] = {"svg",    "g",       "use",  "text",     "switch",  "a",   "rect",
                                                "circle", "ellipse", "line", "polyline", "polygon", "path"};
// No group and no link: one found in a clipPath is left out and goes through lose().
constexpr std::string_view kClipChildren[] = {"rect",    "circle", "ellipse", "line", "polyline",
                                              "polygon", "path",   "text",    "use"};
// A textPath may stand directly in a text but not in a span, which is the one difference from the
// list below.
constexpr std::string_view kTextChildren[] = {"tspan", "textPath", "a", "title", "desc"};
constexpr std::string_view kSpanChildren[] = {"tspan", "a", "title", "desc"};
// feImage is not among them, yet it is in kDrawsAlone, so a filter that uses it makes the drawing
// count as having lost something.
constexpr std::string_view kPrimitives[] = {"feBlend",        "feColorMatrix", "feComposite",      "feFlood",
                                            "feGaussianBlur", "feMerge",       "feMorphology",     "feOffset",
                                            "feTile",         "feTurbulence",  "feDisplacementMap"};

// These must stand before kElements, which copies them. Copying an initializer_list copies no
// words, only the view of them, so kLengthAdjust has to live as long as the table.
const AttrRule kAspect = {"preserveAspectRatio", Kind::Aspect};
const AttrRule kTransform = {"transform", Kind::Text};
const AttrRule kLengthAdjust = {"lengthAdjust", Kind::Words, {"spacing", "spacingAndGlyphs"}};

// An element can be written only if it has a row here and its parent's model lists its name, so a
// new element needs both. The flags choose the groups of attributes, the braces after them add the
// element's own.
const ElementRule kElements[] = {
    {"svg",
     kCond | kStyle | kPresentation | kBox,
     {{"viewBox", Kind::Text},
      kAspect,
      {"zoomAndPan", Kind::Words, {"disable", "magnify"}},
      {"version", Kind::Words, {"1.0", "1.1", "1.2"}},
      {"baseProfile", Kind::Text}},
     Model::Graphic},
    {"g", kCond | kStyle | kPresentation, {kTransform}, Model::Graphic},
    {"defs", kCond | kStyle | kPresentation, {kTransform}, Model::Graphic},
    {"symbol",
     kStyle | kPresentation,
     {{"width", Kind::Text}, {"height", Kind::Text}, {"viewBox", Kind::Text}, kAspect},
     Model::Graphic},
    {"use",
     kCond | kStyle | kPresentation | kXLink | kBox,
     {kTransform},
     Model::Described},
    {"switch", kCond | kStyle | kPresentation, {kTransform}, Model::Switch},
    // A link (its address goes: inside a picture it leads to no page of the
    // book) is written as the group or span that holds its content.
    {"a", kCond | kStyle | kPresentation, {kTransform}, Model::Graphic},
    {"rect",
     kShape | kBox,
     {{"rx", Kind::Text},
      {"ry", Kind::Text},
      kTransform},
     Model::Described,
     {"width", "height"}},
    {"circle",
     kShape,
     {{"cx", Kind::Text}, {"cy", Kind::Text}, {"r", Kind::Text}, kTransform},
     Model::Described,
     {"r"}},
    {"ellipse",
     kShape,
     {{"cx", Kind::Text}, {"cy", Kind::Text}, {"rx", Kind::Text}, {"ry", Kind::Text}, kTransform},
     Model::Described,
     {"rx", "ry"}},
    {"line",
     kShape | kMarker,
     {{"x1", Kind::Text}, {"y1", Kind::Text}, {"x2", Kind::Text}, {"y2", Kind::Text}, kTransform},
     Model::Described},
    {"polyline", kShape | kMarker, {{"points", Kind::Text}, kTransform}, Model::Described, {"points"}},
    {"polygon", kShape | kMarker, {{"points", Kind::Text}, kTransform}, Model::Described, {"points"}},
    {"path", kShape | kMarker, {{"d", Kind::Text}, {"pathLength", Kind::Text}, kTransform}, Model::Described, {"d"}},
    {"text",
     kTextual | kTextAttr,
     {{"x", Kind::Text},
      {"y", Kind::Text},
      {"dx", Kind::Text},
      {"dy", Kind::Text},
      {"rotate", Kind::Text},
      {"textLength", Kind::Text},
      kLengthAdjust,
      kTransform},
     Model::Text},
    {"tspan",
     kTextual,
     {{"x", Kind::Text},
      {"y", Kind::Text},
      {"dx", Kind::Text},
      {"dy", Kind::Text},
      {"rotate", Kind::Text},
      {"textLength", Kind::Text},
      kLengthAdjust},
     Model::Span},
    {"textPath",
     kTextual | kXLink,
     {{"startOffset", Kind::Text},
      {"textLength", Kind::Text},
      kLengthAdjust,
      {"method", Kind::Words, {"align", "stretch"}},
      {"spacing", Kind::Words, {"auto", "exact"}}},
     Model::Span},
    {"linearGradient",
     kStyle | kColor | kGradient | kGradientFrame | kXLink,
     {{"x1", Kind::Text}, {"y1", Kind::Text}, {"x2", Kind::Text}, {"y2", Kind::Text}},
     Model::Gradient},
    {"radialGradient",
     kStyle | kColor | kGradient | kGradientFrame | kXLink,
     {{"cx", Kind::Text}, {"cy", Kind::Text}, {"r", Kind::Text}, {"fx", Kind::Text}, {"fy", Kind::Text}},
     Model::Gradient},
    // An offset is required; the rewrite gives a stop without one the
    // offset SVG reads for it, 0.
    {"stop", kStyle | kColor | kGradient, {{"offset", Kind::Text}}, Model::Empty},
    {"pattern",
     kCond | kStyle | kPresentation | kXLink | kBox,
     {{"patternUnits", Kind::Words, {"userSpaceOnUse", "objectBoundingBox"}},
      {"patternContentUnits", Kind::Words, {"userSpaceOnUse", "objectBoundingBox"}},
      {"patternTransform", Kind::Text},
      {"viewBox", Kind::Text},
      kAspect},
     Model::Graphic},
    {"clipPath",
     kCond | kStyle | kTextAttr | kTextContent | kFont | kPaint | kColor | kOpacity | kGraphics | kClip | kMask |
         kFilter,
     {kTransform, {"clipPathUnits", Kind::Words, {"userSpaceOnUse", "objectBoundingBox"}}},
     Model::Clip},
    {"mask",
     kCond | kStyle | kPresentation | kBox,
     {{"maskUnits", Kind::Words, {"userSpaceOnUse", "objectBoundingBox"}},
      {"maskContentUnits", Kind::Words, {"userSpaceOnUse", "objectBoundingBox"}}},
     Model::Graphic},
    {"marker",
     kStyle | kPresentation,
     {{"refX", Kind::Text},
      {"refY", Kind::Text},
      {"markerUnits", Kind::Words, {"strokeWidth", "userSpaceOnUse"}},
      {"markerWidth", Kind::Text},
      {"markerHeight", Kind::Text},
      {"orient", Kind::Text},
      {"viewBox", Kind::Text},
      kAspect},
     Model::Graphic},
    {"filter",
     kStyle | kPresentation | kXLink | kBox,
     {{"filterRes", Kind::Text},
      {"filterUnits", Kind::Words, {"userSpaceOnUse", "objectBoundingBox"}},
      {"primitiveUnits", Kind::Words, {"userSpaceOnUse", "objectBoundingBox"}}},
     Model::Filter},
    {"feBlend",
     kFilterColor | kPrimitive | kIn,
     {{"in2", Kind::Text},
      {"mode",
       Kind::Words,
       {"normal", "multiply", "screen", "overlay", "darken", "lighten", "color-dodge", "color-burn", "hard-light",
        "soft-light", "difference", "exclusion", "hue", "saturation", "color", "luminosity"}}},
     Model::Empty,
     {"in2"}},
    {"feColorMatrix",
     kFilterColor | kPrimitive | kIn,
     {{"type", Kind::Words, {"matrix", "saturate", "hueRotate", "luminanceToAlpha"}}, {"values", Kind::Text}},
     Model::Empty},
    {"feComposite",
     kFilterColor | kPrimitive | kIn,
     {{"in2", Kind::Text},
      {"operator", Kind::Words, {"over", "in", "out", "atop", "xor", "lighter", "arithmetic"}},
      {"k1", Kind::Text},
      {"k2", Kind::Text},
      {"k3", Kind::Text},
      {"k4", Kind::Text}},
     Model::Empty,
     {"in2"}},
    {"feFlood",
     kStyle | kColor | kFilterColor | kPrimitive | kIn,
     {{"flood-color", Kind::Css}, {"flood-opacity", Kind::Css}},
     Model::Empty},
    {"feGaussianBlur", kFilterColor | kPrimitive | kIn, {{"stdDeviation", Kind::Text}}, Model::Empty},
    {"feMerge", kFilterColor | kPrimitive, {}, Model::Merge},
    {"feMergeNode", 0, {{"in", Kind::Text}}, Model::Empty},
    {"feMorphology",
     kFilterColor | kPrimitive | kIn,
     {{"operator", Kind::Words, {"erode", "dilate"}}, {"radius", Kind::Text}},
     Model::Empty},
    {"feOffset", kFilterColor | kPrimitive | kIn, {{"dx", Kind::Text}, {"dy", Kind::Text}}, Model::Empty},
    {"feTile", kFilterColor | kPrimitive | kIn, {}, Model::Empty},
    {"feTurbulence",
     kFilterColor | kPrimitive,
     {{"baseFrequency", Kind::Text},
      {"numOctaves", Kind::Text},
      {"seed", Kind::Text},
      {"stitchTiles", Kind::Words, {"stitch", "noStitch"}},
      {"type", Kind::Words, {"fractalNoise", "turbulence"}}},
     Model::Empty},
    {"feDisplacementMap",
     kFilterColor | kPrimitive | kIn,
     {{"in2", Kind::Text},
      {"scale", Kind::Text},
      {"xChannelSelector", Kind::Words, {"R", "G", "B", "A"}},
      {"yChannelSelector", Kind::Words, {"R", "G", "B", "A"}}},
     Model::Empty,
     {"in2"}},
    {"style", 0, {{"type", Kind::Text}, {"media", Kind::Text}, {"title", Kind::Text}}, Model::Chars},
    {"title", kStyle, {}, Model::Chars},
    {"desc", kStyle, {}, Model::Chars},
};

// Elements whose loss changes nothing drawn: descriptions, scripts, style
// (its rules are rewritten, not dropped whole), animation (the drawn copy
// shows the first moment as well), views, cursors and SVG's fonts.
constexpr std::string_view kDrawsNothing[] = {"title",
                                              "desc",
                                              "metadata",
                                              "script",
                                              "style",
                                              "set",
                                              "animate",
                                              "animateColor",
                                              "animateMotion",
                                              "animateTransform",
                                              "mpath",
                                              "view",
                                              "cursor",
                                              "color-profile",
                                              "font",
                                              "font-face",
                                              "font-face-src",
                                              "font-face-uri",
                                              "font-face-format",
                                              "font-face-name",
                                              "glyph",
                                              "missing-glyph",
                                              "hkern",
                                              "vkern",
                                              "altGlyphDef",
                                              "altGlyphItem",
                                              "glyphRef"};
// Elements that draw though they hold nothing.
constexpr std::string_view kDrawsAlone[] = {"rect",  "circle", "ellipse", "line",    "polyline", "polygon",     "path",
                                            "image", "use",    "tref",    "feImage", "feFlood",  "feTurbulence"};

// Takes the arrays above as well as a rule's initializer_list. The comparison is exact, so "None"
// is not "none".
template <typename List>
bool in_words(const List& words, std::string_view s) {
  return std::find(std::begin(words), std::end(words), s) != std::end(words);
}

// The pointer leads into the static table and stays valid; null means the element may not be
// written at all.
const ElementRule* element_rule(std::string_view name) {
  for (const ElementRule& rule : kElements)
    if (rule.name == name) return &rule;
  return nullptr;
}

const AttrRule* attribute_rule(const ElementRule& element, std::string_view name) {
  for (const AttrRule& rule : element.own)
    if (rule.name == name) return &rule;
  // For a rect, "width" is found through kBox, while "marker-end" is not found, because kShape
  // leaves out kMarker.
  for (const GroupRules& group : kGroups) {
    if ((element.groups & group.group) == 0) continue;
    for (const AttrRule& rule : group.attrs)
      if (rule.name == name) return &rule;
  }
  return nullptr;
}

// A property a style declaration may set: one of the presentation
// attributes, on any element, as style sheets let them be inherited.
const AttrRule* property_rule(std::string_view name) {
  for (const GroupRules& group : kGroups) {
    // Independent of the element: "stop-color" may be set in the style of a rect, for a stop to
    // inherit or a class to share. "width" may not, as kBox is no presentation group.
    if ((kPresentation & group.group) == 0) continue;
    for (const AttrRule& rule : group.attrs)
      if (rule.name == name) return &rule;
  }
  return nullptr;
}

// In these models a title or desc must come before any other child. SvgWriter drops a later one;
// in the other models that take descriptions they may stand anywhere.
bool descriptions_first(Model model) {
  return model == Model::Switch || model == Model::Described || model == Model::Gradient || model == Model::Clip ||
         model == Model::Filter;
}

// Tells only whether the child may stand in the parent at all. The place of descriptions is the
// caller's matter, through descriptions_first.
bool model_holds(Model model, std::string_view child) {
  switch (model) {
    case Model::Graphic:
      return in_words(kGraphicChildren, child);
    case Model::Switch:
      return child == "title" || child == "desc" || in_words(kSwitchChildren, child);
    case Model::Described:
      return child == "title" || child == "desc";
    case Model::Text:
      return in_words(kTextChildren, child);
    case Model::Span:
      return in_words(kSpanChildren, child);
    case Model::Gradient:
      return child == "title" || child == "desc" || child == "stop";
    case Model::Clip:
      return child == "title" || child == "desc" || in_words(kClipChildren, child);
    case Model::Filter:
      return child == "title" || child == "desc" || in_words(kPrimitives, child);
    case Model::Merge:
      return child == "feMergeNode";
    case Model::Empty:
    case Model::Chars:
      return false;
  }
  return false;
}

// Character data in the other models is dropped by SvgWriter, which takes the line breaks and
// indents between shapes with it.
bool model_holds_text(Model model) { return model == Model::Text || model == Model::Span || model == Model::Chars; }

// ASCII only, and narrower than XML, which also allows ':' and '.' in names. A name made of these
// characters can stand in url(#...) and in a selector without an escape.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// An id as written: the characters outside letters, digits, '_' and '-'
// (a whole UTF-8 sequence at a time) become '_', and one that would begin
// with a digit or '-' gets a '_' before it.
std::string written_name(std::string_view id) {
  // For "1 é" the digit stays, the space and the two bytes of the accented letter give one '_'
  // each, and the leading digit gets its own: "_1__". Different ids can meet in one name ("a b"
  // and "a.b" both give "a_b"); IdNames::fresh keeps them apart.
  std::string out;
  for (size_t i = 0; i < id.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (name_char(static_cast<char>(c))) {
      out += static_cast<char>(c);
      continue;
    }
    while (i + 1 < id.size() && (static_cast<unsigned char>(id[i + 1]) & 0xC0) == 0x80 && c >= 0x80) ++i;
    out += '_';
  }
  // An empty id becomes "_", so the result has at least one character.
  if (out.empty() || (out[0] >= '0' && out[0] <= '9') || out[0] == '-') out.insert(out.begin(), '_');
  return out;
}

// ---- The tree read from the source ----

struct SvgNode;
// Text and elements share one list, which keeps their order: in a text with spans the words
// before, between and after the spans must stay in place.
struct SvgChild {
  std::string text;               // character data, when there is no node
  std::unique_ptr<SvgNode> node;  // an element
};
struct SvgAttr {
  std::string ns;
  std::string name;  // local name
  std::string value;
};
// Nodes are held by pointer, so their addresses do not change while the lists around them grow.
// The stack in read_svg_tree and the keys of IdNames rely on that.
struct SvgNode {
  std::string ns;
  std::string name;  // local name
  std::vector<SvgAttr> attrs;
  std::vector<SvgChild> children;
  // Null when there is no such attribute. An attribute written without a prefix is asked for with
  // an empty namespace.
  const std::string* attr(std::string_view ns_uri, std::string_view local) const {
    for (const SvgAttr& a : attrs)
      if (a.ns == ns_uri && a.name == local) return &a.value;
    return nullptr;
  }
};

using Scope = std::vector<std::pair<std::string, std::string>>;  // prefix, namespace

// Looks from the innermost element outwards, so a nearer declaration hides an outer one. "xml" is
// bound by XML itself and needs no declaration. The marker for an undeclared prefix begins with a
// control character that XML does not allow, so no namespace in a file can equal it.
std::string resolve_prefix(const std::vector<Scope>& scopes, std::string_view prefix) {
  if (prefix == "xml") return std::string(kXmlNs);
  for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
    for (auto d = s->rbegin(); d != s->rend(); ++d)
      if (d->first == prefix) return d->second;
  // An undeclared prefix names no language the rewrite knows.
  return prefix.empty() ? std::string() : std::string("\x01undeclared");
}

Result<std::unique_ptr<SvgNode>> read_svg_tree(std::string_view bytes) {
  // White space is kept because it is visible in a text: the space between two spans separates
  // their words.
  XmlPullReader reader(bytes, XmlWhitespace::Keep);
  std::unique_ptr<SvgNode> root;
  // Raw pointers into the tree under `root`, one for each element still open. `scopes` grows and
  // shrinks with it, one entry for each open element.
  std::vector<SvgNode*> open;
  std::vector<Scope> scopes;
  size_t elements = 0;
  while (const XmlEvent* e = reader.next()) {
    if (e->kind == XmlEventKind::Text || e->kind == XmlEventKind::CData) {
      // Text outside the root has no open element to go to and is dropped.
      if (!open.empty()) open.back()->children.push_back(SvgChild{e->text, nullptr});
      continue;
    }
    if (e->kind == XmlEventKind::End) {
      if (!open.empty()) open.pop_back();
      if (!scopes.empty()) scopes.pop_back();
      continue;
    }
    // Counted as elements are read, so a huge drawing is given up before its whole tree has been
    // built.
    if (++elements > kMaxSvgElements) return Err("it holds more than " + std::to_string(kMaxSvgElements) + " elements");
    // Declarations are gathered before any name is resolved, because an element may use a prefix
    // that it declares itself, and its xmlns may stand after the attribute that needs it.
    Scope scope;
    for (const XmlAttribute& a : e->attributes) {
      if (a.name == "xmlns")
        scope.emplace_back("", a.value);
      else if (a.name.starts_with("xmlns:"))
        scope.emplace_back(a.name.substr(6), a.value);
    }
    scopes.push_back(std::move(scope));
    auto node = std::make_unique<SvgNode>();
    const size_t colon = e->name.find(':');
    node->ns = resolve_prefix(
        scopes, colon == std::string::npos ? std::string_view() : std::string_view(e->name).substr(0, colon));
    node->name = colon == std::string::npos ? e->name : e->name.substr(colon + 1);
    for (const XmlAttribute& a : e->attributes) {
      if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
      const size_t at = a.name.find(':');
      SvgAttr attr;
      // An attribute without a prefix is in no namespace, whatever the default.
      if (at != std::string::npos) attr.ns = resolve_prefix(scopes, std::string_view(a.name).substr(0, at));
      attr.name = at == std::string::npos ? a.name : a.name.substr(at + 1);
      attr.value = a.value;
      node->attrs.push_back(std::move(attr));
    }
    // Taken before the node is moved into its parent; the stack needs the address afterwards.
    SvgNode* raw = node.get();
    if (open.empty()) {
      // A second element at the top level: XML allows one root only.
      if (root) return Err(std::string("it is not well-formed XML"));
      root = std::move(node);
    } else {
      open.back()->children.push_back(SvgChild{{}, std::move(node)});
    }
    if (e->kind == XmlEventKind::Start) {
      open.push_back(raw);
    } else {
      // An element written as "<g/>" has no end event to take its scope off again, so it goes here
      // and the element is never opened.
      scopes.pop_back();
    }
  }
  // The loop ends in the same way at the end of the input and on an error, so the error must be
  // asked for before the tree is used.
  if (reader.failed()) return Err("it is not well-formed XML (" + reader.error() + ")");
  if (!root) return Err(std::string("it is not well-formed XML (no element)"));
  return root;
}

// The source would draw something with this element: a shape, a picture,
// text, or a group holding any of them.
bool draws(const SvgNode& node) {
  // Elements of another namespace and those of kDrawsNothing count as no loss, together with all
  // they hold.
  if (node.ns != kSvgNs || in_words(kDrawsNothing, node.name)) return false;
  // The name is enough: a path counts as drawing even when it has no data.
  if (in_words(kDrawsAlone, node.name)) return true;
  // Markup of another language is drawn only here.
  const bool foreign = node.name == "foreignObject";
  // A group counts only through its content: with nothing but a title and white space in it, its
  // loss is not reported. Within foreignObject a single element of any language is enough.
  for (const SvgChild& child : node.children) {
    if (foreign && child.node) return true;
    if (child.node ? draws(*child.node) : !trim_xml_space(child.text).empty()) return true;
  }
  return false;
}

// ---- Ids ----

class IdNames {
 public:
  // Walks in document order, which is what makes the first element with an id its owner. This has
  // to finish before the first call of ref(): a reference would otherwise claim the id, and the
  // element that carries it would be renamed as a duplicate.
  void collect(const SvgNode& node) {
    if (node.ns == kSvgNs) {
      if (const std::string* id = node.attr("", "id"); id != nullptr && !trim_xml_space(*id).empty()) {
        const std::string key(trim_xml_space(*id));
        auto first = by_source_.find(key);
        // The first element with an id keeps it for what refers to it; a
        // later one gets a name of its own.
        if (first == by_source_.end()) {
          // For the ids "a b", "a.b" and again "a b" the names are "a_b", "a_b-2" and "a_b-3".
          // References to "a b" get "a_b", those to "a.b" get "a_b-2".
          std::string name = fresh(written_name(key));
          by_source_.emplace(key, name);
          by_node_.emplace(&node, std::move(name));
        } else {
          by_node_.emplace(&node, fresh(first->second));
        }
      }
    }
    for (const SvgChild& child : node.children)
      if (child.node) collect(*child.node);
  }

  // Keyed by the node's address, so the tree must outlive this object. Null for an element without
  // an id and for one of another namespace.
  const std::string* of(const SvgNode& node) const {
    auto found = by_node_.find(&node);
    return found == by_node_.end() ? nullptr : &found->second;
  }

  // The name a reference to the source id is written with; an id no element
  // carries gets a name no element has, the same at every reference.
  const std::string& ref(std::string_view source) {
    const std::string key(trim_xml_space(source));
    auto found = by_source_.find(key);
    if (found != by_source_.end()) return found->second;
    // Remembering the name makes the next reference to the same missing id agree with this one. As
    // no element is written with it, SvgWriter::take finds such a link and cuts it.
    return by_source_.emplace(key, fresh(written_name(key))).first->second;
  }

 private:
  // The base itself, else the base with the first free "-n"; the count goes
  // on where the last one of the base stopped, so a drawing of many equal
  // ids is named in one pass.
  std::string fresh(const std::string& base) {
    if (used_.insert(base).second) return base;
    // Numbering starts at 2. The loop is needed because "a-2" may already be the id of another
    // element; then "a-3" is tried.
    size_t& n = next_suffix_.try_emplace(base, 2).first->second;
    std::string name;
    do {
      name = base + "-" + std::to_string(n++);
    } while (!used_.insert(name).second);
    return name;
  }
  // From the trimmed source id to the written name, for ids of elements and for missing ones that
  // were referred to.
  std::unordered_map<std::string, std::string> by_source_;
  std::unordered_map<const SvgNode*, std::string> by_node_;
  // Every name given out so far; inserting into it is what decides whether a name is free.
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, size_t> next_suffix_;
};

// ---- Style values ----

constexpr std::string_view kCssFunctions[] = {"url", "rgb", "rgba", "hsl", "hsla", "icc-color"};

// A style value as written, with each url(#id) naming its written id; none
// when it holds what a value of these properties never does: an escape, the
// end of a declaration or a rule, a comment, an unclosed string, a function
// other than colours and references inside the drawing.
template <typename Rename>
std::optional<std::string> css_value(std::string_view value, Rename&& rename) {
  // An empty value is refused like a forbidden one, so a caller never writes an attribute or
  // declaration without a value.
  value = trim_xml_space(value);
  if (value.empty()) return std::nullopt;
  size_t singles = 0, doubles = 0;
  for (char c : value) {
    // These characters are refused wherever they stand, in a quoted string too. So the result
    // cannot end the declaration, the rule or the style element it is written into.
    if (c == '\\' || c == ';' || c == '{' || c == '}' || c == '@' || c == '<' || c == '>' || c == '!' ||
        (static_cast<unsigned char>(c) < 0x20 && !is_xml_space(c)) || c == 0x7F)
      return std::nullopt;
    singles += c == '\'';
    doubles += c == '"';
  }
  // Quotes are only counted, each kind for itself: an odd number means that a string is left open.
  if (singles % 2 != 0 || doubles % 2 != 0 || value.find("/*") != std::string_view::npos) return std::nullopt;
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    const size_t open = value.find('(', i);
    if (open == std::string_view::npos) {
      out.append(value.substr(i));
      break;
    }
    // The name before '(' is found by walking back over name characters, no further than what was
    // copied already. A '(' without a name gives an empty one and is refused, also within a string
    // such as 'A (b)'.
    size_t start = open;
    while (start > i && (name_char(value[start - 1]))) --start;
    const std::string function = ascii_lower(value.substr(start, open - start));
    if (!in_words(kCssFunctions, function)) return std::nullopt;
    const size_t close = value.find(')', open);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = trim_xml_space(value.substr(open + 1, close - open - 1));
    if (function != "url") {
      // `close` is the first ')' after the name, so nested parentheses would be cut in the wrong
      // place. Colours need neither those nor quotes.
      if (inside.find_first_of("'\"(") != std::string_view::npos) return std::nullopt;
      out.append(value.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') && inside.back() == inside.front())
      inside = trim_xml_space(inside.substr(1, inside.size() - 2));
    // At least one character must follow the '#', and no quote may be left inside.
    if (inside.size() < 2 || inside.front() != '#' || inside.find_first_of("'\"") != std::string_view::npos)
      return std::nullopt;
    out.append(value.substr(i, start - i));
    // Written without quotes, which rename makes possible by giving names of plain characters. For
    // "url('#a b') red", with "a b" written as "a_b", the result is "url(#a_b) red": the text
    // behind the last ')' is copied by the next round.
    out += "url(#" + rename(inside.substr(1)) + ")";
    i = close + 1;
  }
  return out;
}

// Surrounding white space is forgiven, case is not. `out` is touched only on success.
bool words_value(const AttrRule& rule, std::string_view value, std::string& out) {
  value = trim_xml_space(value);
  if (!in_words(rule.words, value)) return false;
  out.assign(value);
  return true;
}

// Accepts an optional "defer", one alignment and an optional "meet" or "slice", in this order, and
// writes them with single spaces: "  xMidYMid   meet" becomes "xMidYMid meet".
bool aspect_value(std::string_view value, std::string& out) {
  static constexpr std::string_view kAlign[] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                                "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
  std::vector<std::string_view> words;
  value = trim_xml_space(value);
  while (!value.empty()) {
    size_t end = 0;
    while (end < value.size() && !is_xml_space(value[end])) ++end;
    words.push_back(value.substr(0, end));
    value = trim_xml_space(value.substr(end));
  }
  size_t at = 0;
  if (at < words.size() && words[at] == "defer") ++at;
  // Covers the empty value and a "defer" that stands alone.
  if (at >= words.size() || !in_words(kAlign, words[at])) return false;
  ++at;
  if (at < words.size() && (words[at] == "meet" || words[at] == "slice")) ++at;
  // A word left over means the value is not of this form, and it is refused as a whole.
  if (at != words.size()) return false;
  out.clear();
  for (size_t k = 0; k < words.size(); ++k) out += (k ? " " : "") + std::string(words[k]);
  return true;
}

// The declarations of a style attribute or rule that set a presentation
// property to a value it may take, as "name:value" joined by ';'.
template <typename Rename>
std::string css_declarations(std::string_view text, Rename&& rename) {
  // One bad declaration costs only itself: "fill: red; width: 3; stroke: blue" gives
  // "fill:red;stroke:blue", as width is no presentation property. The result is empty when none is
  // left, and the callers then drop the attribute or rule.
  std::string out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = i;
    char quote = 0;
    int depth = 0;
    // Finds the ';' that ends the declaration, passing over those in strings and parentheses. With
    // `depth <= 0` a stray ')' does not make the rest of the text one declaration.
    while (end < text.size()) {
      const char c = text[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      } else if (c == ';' && depth <= 0) {
        break;
      }
      ++end;
    }
    const std::string_view declaration = text.substr(i, end - i);
    // At the end of the text this steps one past its size, which is what ends the outer loop.
    i = end + 1;
    const size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string property = ascii_lower(trim_xml_space(declaration.substr(0, colon)));
    const AttrRule* rule = property_rule(property);
    if (rule == nullptr) continue;
    std::string value;
    // The presentation groups hold only rules of the kinds Words and Css, so everything else here
    // is a Css value. A rule of a third kind in one of them would need a case of its own.
    if (rule->kind == Kind::Words) {
      if (!words_value(*rule, declaration.substr(colon + 1), value)) continue;
    } else {
      auto checked = css_value(declaration.substr(colon + 1), rename);
      if (!checked) continue;
      value = std::move(*checked);
    }
    if (!out.empty()) out += ';';
    out += property + ":" + value;
  }
  return out;
}

// A selector of the kinds drawings use (names, classes, ids, '*', the
// combinators and plain pseudo-classes), with its ids written; none for
// anything else.
template <typename Rename>
std::optional<std::string> css_selector(std::string_view selector, Rename&& rename) {
  selector = trim_xml_space(selector);
  if (selector.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < selector.size();) {
    const char c = selector[i];
    // Ids pass through the same rename as the id attributes, or the rule would no longer match its
    // element. Class names are copied as they stand, because the class attribute is written
    // unchanged too.
    if (c == '#') {
      size_t end = i + 1;
      while (end < selector.size() && name_char(selector[end])) ++end;
      if (end == i + 1) return std::nullopt;
      out += "#" + rename(selector.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    // Brackets, parentheses, quotes and escapes are not in this set, so a selector like "[id=a]"
    // or ":not(g)" is refused whole, and with it the other selectors of its list.
    if (!(name_char(c) || c == '.' || c == '*' || c == ',' || c == '>' || c == '+' || c == '~' || c == ':' ||
          is_xml_space(c)))
      return std::nullopt;
    out += is_xml_space(c) ? ' ' : c;
    ++i;
  }
  return out;
}

// A style sheet of the drawing written anew: its rules of plain selectors
// with the declarations they may hold; at-rules (imports, fonts from
// elsewhere, media) and anything unreadable are left out.
template <typename Rename>
std::string css_sheet(std::string_view sheet, Rename&& rename) {
  std::string text;
  for (size_t i = 0; i < sheet.size();) {
    if (sheet.substr(i, 2) == "/*") {
      const size_t end = sheet.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      text += ' ';
      i = end + 2;
      continue;
    }
    text += sheet[i++];
  }
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_xml_space(text[i])) ++i;
    if (i >= text.size()) break;
    if (text[i] == '@') {
      // Up to its ';', or past its block with the blocks inside it.
      size_t j = i;
      while (j < text.size() && text[j] != ';' && text[j] != '{') ++j;
      if (j < text.size() && text[j] == '{') {
        // Counts braces so that "@media print{g{fill:red}}" is passed up to its second '}'.
        // Stopping at the first would leave a stray brace in front of the next rule.
        int depth = 0;
        for (; j < text.size(); ++j) {
          if (text[j] == '{') ++depth;
          if (text[j] == '}' && --depth == 0) break;
        }
      }
      // If the rule is never closed `j` is the size of the text, and this ends the loop.
      i = j + 1;
      continue;
    }
    const size_t open = text.find('{', i);
    if (open == std::string::npos) break;
    const size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    const std::string_view body = std::string_view(text).substr(open + 1, close - open - 1);
    auto selector = css_selector(std::string_view(text).substr(i, open - i), rename);
    // Moved on before the tests, so a refused rule is passed over and reading goes on with the
    // next one.
    i = close + 1;
    // A '{' within the body means a nested block or a missing '}', and where the rule ends is then
    // uncertain.
    if (!selector || body.find('{') != std::string_view::npos) continue;
    const std::string declarations = css_declarations(body, rename);
    if (!declarations.empty()) out += *selector + "{" + declarations + "}\n";
  }
  return out;
}

// ---- Writing ----

// The text escaped for the drawing: in an attribute value (`in_attribute`)
// also the quote and the white space that reading would turn into spaces.
void escape_xml(std::string& out, std::string_view text, bool in_attribute) {
  // A carriage return is written as a character reference in both places, since an XML reader
  // turns a bare one into a line feed. The other bytes, those of UTF-8 included, are copied one by
  // one.
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r') out += "&#13;";
    else if (in_attribute && c == '"') out += "&quot;";
    else if (in_attribute && c == '\t') out += "&#9;";
    else if (in_attribute && c == '\n') out += "&#10;";
    else out += c;
  }
}

// Writes one drawing: set_root, then element() for the root, then take(), which moves the text
// out. The IdNames given must have collected the tree already and must outlive the writer, which
// keeps a reference to it.
class SvgWriter {
 public:
  explicit SvgWriter(IdNames& ids) : ids_(ids) {}

  // `as` is the name to write and chooses the rule; it differs from the node's own name only for
  // links. The call may return without writing a thing, which the caller sees by the length of
  // `out_`.
  void element(const SvgNode& node, std::string_view as, bool in_text) {
    const ElementRule* rule = element_rule(as);
    if (rule == nullptr) return lose(node);
    std::vector<std::pair<std::string, std::string>> attrs;
    // The id comes from IdNames and not from the source attribute, which attribute() refuses. Put
    // in first, it can be found at the front below.
    if (const std::string* id = ids_.of(node)) attrs.emplace_back("id", *id);
    auto has_written = [&](std::string_view name) {
      return std::any_of(attrs.begin(), attrs.end(), [&](const auto& w) { return w.first == name; });
    };
    for (const SvgAttr& a : node.attrs) {
      auto written = attribute(*rule, a);
      // The first attribute wins. Plain href and the xlink one are both written as xlink:href, and
      // writing it twice would make the output ill-formed.
      if (written && !has_written(written->first)) attrs.push_back(std::move(*written));
    }
    // Without what it needs (a path without its data) an element draws
    // nothing and goes; one whose value was refused drew something the
    // rewrite cannot keep. So did a use or a text path of another file.
    auto has_source = [&](std::string_view local) {
      return std::any_of(node.attrs.begin(), node.attrs.end(), [&](const SvgAttr& a) {
        return a.name == local && (a.ns.empty() || (local == "href" && a.ns == kXlinkNs));
      });
    };
    for (std::string_view needed : rule->required) {
      if (has_written(needed)) continue;
      if (has_source(needed)) lose(node);
      return;
    }
    // A href to another file was refused as a Ref, so the element would show nothing where the
    // source showed something. A "#id" that no element carries passes here; take() deals with it.
    if ((as == "use" || as == "textPath") && !has_written("xlink:href") && has_source("href")) return lose(node);
    if (as == "stop" && !has_written("offset")) attrs.emplace_back("offset", "0");
    // Recorded only after the returns above, so the id of an element that was left out is not in
    // the set, and links to it are cut.
    if (!attrs.empty() && attrs.front().first == "id" && ids_.of(node) != nullptr)
      written_ids_.insert(attrs.front().second);

    out_ += '<';
    out_ += as;
    if (&node == root_) out_ += " xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    for (const auto& [name, value] : attrs) {
      const size_t begin = out_.size();
      out_ += ' ';
      out_ += name;
      out_ += "=\"";
      escape_xml(out_, value, true);
      out_ += '"';
      // Starts at the space before the name, so that cutting the range removes the attribute
      // cleanly. The target is kept without its '#', as ids are in `written_ids_`.
      if (name == "xlink:href") links_.push_back({begin, out_.size(), value.substr(1)});
    }
    const size_t open_end = out_.size();
    out_ += '>';
    bool wrote = false;
    if (as == "style") {
      std::string sheet;
      // Only the character data of the style element itself is read, joined across CDATA sections
      // and plain text, so a rule may begin in one piece and end in the next.
      for (const SvgChild& child : node.children)
        if (!child.node) sheet += child.text;
      const std::string rewritten = css_sheet(sheet, [&](std::string_view id) { return ids_.ref(id); });
      if (!rewritten.empty()) {
        escape_xml(out_, rewritten, false);
        wrote = true;
      }
    } else {
      // Once inside a text this stays true for everything below it, so a link within a span
      // becomes a tspan as well; a group may not stand there.
      const bool inside_text = in_text || as == "text";
      bool past_descriptions = false;
      for (const SvgChild& child : node.children) {
        if (!child.node) {
          if (model_holds_text(rule->model) && !child.text.empty()) {
            escape_xml(out_, child.text, false);
            wrote = true;
          }
          continue;
        }
        const SvgNode& kid = *child.node;
        if (kid.ns != kSvgNs) continue;  // another language: nothing an SVG reader draws
        const bool description = kid.name == "title" || kid.name == "desc";
        if (!model_holds(rule->model, kid.name) ||
            (description && past_descriptions && descriptions_first(rule->model))) {
          // The kid goes with its whole subtree. lose() looks through that subtree, so a refused
          // group is reported if a shape lies anywhere in it that draws() counts.
          lose(kid);
          continue;
        }
        if (!description) past_descriptions = true;
        // A link's address goes, so a link is what holds its content: a group,
        // or inside a text a span, whose look it keeps.
        const std::string_view kid_as = kid.name != "a" ? std::string_view(kid.name)
                                        : inside_text   ? std::string_view("tspan")
                                                        : std::string_view("g");
        // Comparing lengths tells whether the kid wrote anything; a path without data, for
        // instance, leaves no trace, and a parent with only such kids is closed as "<g/>".
        const size_t before = out_.size();
        element(kid, kid_as, inside_text);
        wrote = wrote || out_.size() != before;
      }
    }
    if (!wrote) {
      // Nothing followed the '>', so only that one character is cut off and replaced.
      out_.resize(open_end);
      out_ += "/>";
    } else {
      out_ += "</";
      out_ += as;
      out_ += '>';
    }
  }

  void set_root(const SvgNode* root) { root_ = root; }
  // The drawing written. A reference to what it does not hold (any more)
  // goes: the element then shows nothing, as it did.
  std::string take() {
    // Goes from the last link to the first: with links at 10 to 30 and 50 to 70, cutting the later
    // one leaves the earlier positions right, while the other order would shift them. This can be
    // judged only now, as a link may stand before its target.
    for (auto link = links_.rbegin(); link != links_.rend(); ++link)
      if (written_ids_.count(link->target) == 0) out_.erase(link->begin, link->end - link->begin);
    return std::move(out_);
  }
  const std::string& lost() const { return lost_; }

 private:
  void lose(const SvgNode& node) {
    // Keeps the first loss only, which is enough for a message. An empty `lost_` means that
    // nothing draws() counts was left out.
    if (lost_.empty() && draws(node)) lost_ = "the element \"" + node.name + "\"";
  }

  // Gives the written name and value of one source attribute, or none when it is to go. The source
  // order is kept by the caller.
  std::optional<std::pair<std::string, std::string>> attribute(const ElementRule& rule, const SvgAttr& a) {
    auto rename = [&](std::string_view id) { return ids_.ref(id); };
    if (a.ns == kXmlNs) {
      if (a.name != "space") return std::nullopt;
      const std::string_view v = trim_xml_space(a.value);
      // "default" is not taken on a style element; svg_attribute_allowed keeps the same rule and
      // must change with this one.
      if (v == "preserve" || (v == "default" && rule.name != "style"))
        return std::make_pair("xml:space", std::string(v));
      return std::nullopt;
    }
    std::string name;
    if (a.ns == kXlinkNs && a.name == "href") {
      name = "xlink:href";
    } else if (a.ns.empty() && a.name == "href") {
      name = "xlink:href";  // as SVG 2 writes it; SVG 1.1 readers know the other
    } else if (a.ns.empty() && a.name != "id") {
      name = a.name;
    } else {
      // Here go the id, which the caller has written already, the other xlink attributes and those
      // of any other namespace, such as an editor's own.
      return std::nullopt;
    }
    const AttrRule* attr = attribute_rule(rule, name);
    // An attribute that no rule names ends here, event handlers such as onclick among them.
    if (attr == nullptr) return std::nullopt;
    std::string value;
    switch (attr->kind) {
      case Kind::Text:
        // Taken as it stands, without a look at its form; escape_xml makes it fit for the output
        // later.
        value = a.value;
        break;
      case Kind::Css: {
        auto checked = css_value(a.value, rename);
        if (!checked) return std::nullopt;
        value = std::move(*checked);
        break;
      }
      case Kind::Declarations:
        value = css_declarations(a.value, rename);
        if (value.empty()) return std::nullopt;
        break;
      case Kind::Words:
        if (!words_value(*attr, a.value, value)) return std::nullopt;
        break;
      case Kind::Aspect:
        if (!aspect_value(a.value, value)) return std::nullopt;
        break;
      case Kind::Ref: {
        const std::string_view v = trim_xml_space(a.value);
        // A lone "#" names nothing, and anything without a leading '#' would lead out of the
        // drawing.
        if (v.size() < 2 || v.front() != '#') return std::nullopt;
        value = "#" + ids_.ref(v.substr(1));
        break;
      }
    }
    return std::make_pair(std::move(name), std::move(value));
  }

  IdNames& ids_;
  const SvgNode* root_ = nullptr;
  // Where each xlink:href stands in what is written (its leading space
  // included), and the id it names. The writing is cut back only as far as
  // the end of an element's attributes, so these stay in place.
  struct Link {
    size_t begin;
    size_t end;
    std::string target;
  };
  std::vector<Link> links_;
  std::unordered_set<std::string> written_ids_;
  std::string out_;
  std::string lost_;
};

}  // namespace

Result<SvgRewrite> rewrite_svg(std::string_view bytes) {
  auto tree = read_svg_tree(bytes);
  if (!tree.ok()) return Err(tree.error());
  // `ids` and `writer` both hold on to nodes of this tree by address, so `tree` must stay alive
  // until take() is done.
  const SvgNode& root = **tree;
  if (root.ns != kSvgNs || root.name != "svg") return Err(std::string("its root is no SVG element"));
  IdNames ids;
  ids.collect(root);
  SvgWriter writer(ids);
  writer.set_root(&root);
  writer.element(root, "svg", false);
  SvgRewrite out;
  // May be empty, and then `svg` shows what the source showed as far as draws() can tell. A loss
  // is no error here: the caller decides what to do with it.
  out.lost = writer.lost();
  out.svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + writer.take() + "\n";
  return out;
}

Result<DrawnDrawing> draw_rewritten_svg(std::string_view svg, double long_side) {
  // Rendered once at its own size only to learn that size, which the scale is worked out from.
  PARVEL_TRY(Picture own, render_svg(svg, 1.0));
  const double scale = long_side / std::max(own.width(), own.height());
  // A drawing of 200 by 100 with a long side of 1000 gets the scale 5. One of 10 by 10 would need
  // 100 and is held at 64, so it comes out smaller than asked.
  PARVEL_TRY(Picture drawn, render_svg(svg, std::clamp(scale, 0.01, 64.0)));
  PARVEL_TRY(Picture rgba, to_srgb8(drawn));
  PARVEL_TRY(std::string png, encode_picture(rgba, PictureFormat::Png));
  // The size given is that of the drawing at scale 1, not the pixel size of the PNG, so the
  // picture can be placed as large as the drawing was.
  return DrawnDrawing{std::move(png), static_cast<uint32_t>(own.width()), static_cast<uint32_t>(own.height())};
}

// Gives the rewritten SVG if nothing drawn was lost, else a PNG. The width, height and `lost` are
// set only along with `drawn`.
Result<KeptDrawing> kept_drawing(std::string_view bytes) {
  PARVEL_TRY(SvgRewrite rewritten, rewrite_svg(bytes));
  KeptDrawing out;
  if (rewritten.lost.empty()) {
    out.bytes = std::move(rewritten.svg);
    return out;
  }
  // The rewritten drawing is rendered, not the source, so the lost element is missing from the PNG
  // as well; `lost` tells the caller which one it was.
  auto drawn = draw_rewritten_svg(rewritten.svg);
  if (!drawn.ok()) return Err("what it draws cannot be kept: " + rewritten.lost + " (" + drawn.error() + ")");
  out.bytes = std::move(drawn->png);
  out.drawn = true;
  out.lost = std::move(rewritten.lost);
  out.width = drawn->width;
  out.height = drawn->height;
  return out;
}

bool svg_child_allowed(std::string_view parent, std::string_view child) {
  const ElementRule* rule = element_rule(parent);
  // Both names need a row in kElements. The order of descriptions is not looked at here, so a
  // title after a shape is allowed by this answer alone.
  if (rule == nullptr || element_rule(child) == nullptr) return false;
  if (child == "a") return false;  // written as a group or a span
  return model_holds(rule->model, child);
}

bool svg_holds_text(std::string_view element) {
  const ElementRule* rule = element_rule(element);
  return rule != nullptr && model_holds_text(rule->model);
}

// Accepts the form that written_name gives, also with the "-2" of a duplicate: "_1a" passes, "1a",
// "-a" and the empty id do not.
bool svg_written_id(std::string_view id) {
  if (id.empty() || (id[0] >= '0' && id[0] <= '9') || id[0] == '-') return false;
  return std::all_of(id.begin(), id.end(), name_char);
}

// Asks whether the writer could have written this very value. The value is rewritten and must come
// out unchanged, so " red" for fill is refused, as the writer would have trimmed it.
bool svg_attribute_allowed(std::string_view element, std::string_view attribute, std::string_view value) {
  const ElementRule* rule = element_rule(element);
  if (rule == nullptr) return false;
  if (attribute == "id") return svg_written_id(value);
  if (attribute == "xml:space") return value == "preserve" || (value == "default" && element != "style");
  const AttrRule* attr = attribute_rule(*rule, attribute);
  if (attr == nullptr) return false;
  bool refs_ok = true;
  // Stands in for the renaming: it hands each id back unchanged, so the comparison tests the rest
  // of the value, and notes in `refs_ok` whether the id has the written form.
  auto check = [&](std::string_view id) {
    refs_ok = refs_ok && svg_written_id(id);
    return std::string(id);
  };
  std::string out;
  switch (attr->kind) {
    case Kind::Text:
      return true;
    case Kind::Css: {
      auto checked = css_value(value, check);
      return checked && *checked == value && refs_ok;
    }
    case Kind::Declarations:
      return !value.empty() && css_declarations(value, check) == value && refs_ok;
    case Kind::Words:
      // Compared without trimming, unlike words_value, since the writer puts the bare word.
      return in_words(attr->words, value);
    case Kind::Aspect:
      return aspect_value(value, out) && out == value;
    case Kind::Ref:
      // Tests the form of the id only; whether an element carries it is not known here.
      return value.size() > 1 && value[0] == '#' && svg_written_id(value.substr(1));
  }
  return false;
}

}  // namespace parvel::platform
