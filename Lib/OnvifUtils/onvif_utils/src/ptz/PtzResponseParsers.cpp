#include "onvif_utils/ptz/PtzResponseParsers.h"

#include <sstream>
#include <stdexcept>

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace impl {
namespace parser {

namespace {

std::string Trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

template <class T>
bool StrictNumber(const std::string& text, T* out) {
    const std::string t = Trimmed(text);
    if (t.empty()) return false;
    std::istringstream in(t);
    in.imbue(std::locale::classic());
    T value;
    in >> value;
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return false;
    *out = value;
    return true;
}

}  // namespace

template <class T>
T ConvertStrict(const std::string& text) {
    T value;
    if (!StrictNumber(text, &value)) throw std::runtime_error("conversion of '" + text.substr(0, 64) + "' failed");
    return value;
}

template <>
bool ConvertStrict<bool>(const std::string& text) {
    int number = 0;
    if (StrictNumber(text, &number)) {
        if (number == 0 || number == 1) return number == 1;
    } else {
        const std::string t = Trimmed(text);
        if (t == "true") return true;
        if (t == "false") return false;
    }
    throw std::runtime_error("conversion of '" + text.substr(0, 64) + "' to bool failed");
}

template <class T>
bool setValueFromTree(Tree& tree, T& out, const std::string& name) {
    Tree* found = recursive_find_string(tree, name);
    if (!found) return false;
    out = ConvertStrict<T>(found->data());
    return true;
}

template bool setValueFromTree<bool>(Tree&, bool&, const std::string&);

}  // namespace parser
}  // namespace impl

namespace ptz {
namespace parser {

namespace {

using impl::parser::ConvertStrict;
using impl::parser::recursive_find_all_string;
using impl::parser::recursive_find_string;
using impl::parser::setValueFromTree;
using impl::parser::Tree;

bool ParsePtzRange(Tree& range, PtzRange* out) {
    Tree* min = recursive_find_string(range, "Min");
    if (!min) return false;
    const double lo = ConvertStrict<double>(min->data());
    Tree* max = recursive_find_string(range, "Max");
    if (!max) return false;
    out->min = lo;
    out->max = ConvertStrict<double>(max->data());
    return true;
}

utils::maybe::Maybe<PtzSpace2Dimension> FindPtzSpace2Dimension(Tree& start, const std::string& name) {
    Tree* space = recursive_find_string(start, name);
    if (!space) return boost::none;
    Tree* uri = recursive_find_string(*space, "URI");
    if (!uri) return boost::none;
    Tree* x = recursive_find_string(*space, "XRange");
    Tree* y = recursive_find_string(*space, "YRange");
    if (!x || !y) return boost::none;
    PtzSpace2Dimension s;
    s.uri = uri->data();
    if (!ParsePtzRange(*x, &s.xRange) || !ParsePtzRange(*y, &s.yRange)) return boost::none;
    return s;
}

utils::maybe::Maybe<PtzSpace1Dimension> FindPtzSpace1Dimension(Tree& start, const std::string& name) {
    Tree* space = recursive_find_string(start, name);
    if (!space) return boost::none;
    Tree* uri = recursive_find_string(*space, "URI");
    if (!uri) return boost::none;
    Tree* x = recursive_find_string(*space, "XRange");
    if (!x) return boost::none;
    PtzSpace1Dimension s;
    s.uri = uri->data();
    if (!ParsePtzRange(*x, &s.xRange)) return boost::none;
    return s;
}

bool ParsePtzNode(Tree* node, PtzNode* out) {
    if (!node) return false;
    PtzNode n;
    if (Tree* name = recursive_find_string(*node, "Name")) n.name = name->data();
    setValueFromTree<bool>(*node, n.fixedHomePosition, "FixedHomePosition");
    Tree* token = recursive_find_string(*node, "token");
    if (!token) return false;
    n.token = token->data();
    Tree* presets = recursive_find_string(*node, "MaximumNumberOfPresets");
    if (!presets) return false;
    n.maximumNumberOfPresets = ConvertStrict<int32_t>(presets->data());
    if (!setValueFromTree<bool>(*node, n.homeSupported, "HomeSupported")) return false;
    if (!recursive_find_string(*node, "SupportedPTZSpaces")) return false;
    PtzSupportedSpaces& s = n.spaces;
    s.absolutePanTiltPositionSpace = FindPtzSpace2Dimension(*node, "AbsolutePanTiltPositionSpace");
    s.absoluteZoomPositionSpace = FindPtzSpace1Dimension(*node, "AbsoluteZoomPositionSpace");
    s.relativePanTiltTranslationSpace = FindPtzSpace2Dimension(*node, "RelativePanTiltTranslationSpace");
    s.relativeZoomTranslationSpace = FindPtzSpace1Dimension(*node, "RelativeZoomTranslationSpace");
    s.continuousPanTiltVelocitySpace = FindPtzSpace2Dimension(*node, "ContinuousPanTiltVelocitySpace");
    s.continuousZoomVelocitySpace = FindPtzSpace1Dimension(*node, "ContinuousZoomVelocitySpace");
    s.panTiltSpeedSpace = FindPtzSpace1Dimension(*node, "PanTiltSpeedSpace");
    s.zoomSpeedSpace = FindPtzSpace1Dimension(*node, "ZoomSpeedSpace");
    *out = n;
    return true;
}

utils::maybe::Maybe<PtzMoveState> FindMoveStatus(Tree& start, const std::string& name) {
    Tree* found = recursive_find_string(start, name);
    if (!found) return boost::none;
    const std::string& t = found->data();
    if (t == "IDLE") return Idle;
    if (t == "MOVING") return Moving;
    if (t == "UNKNOWN") return Unknown;
    return boost::none;
}

}  // namespace

PtzServiceCapabilities GetServiceCapabilitiesResponse(const std::string& answer) {
    return impl::parser::Guarded(
        "onvif_utils::PtzGetServiceCapabilitiesResponse()", "PtzGetServiceCapabilitiesResponse: ", answer,
        PtzServiceCapabilities(), [](Tree& tree) {
            PtzServiceCapabilities c;
            Tree* response = recursive_find_string(tree, "GetServiceCapabilitiesResponse");
            if (!response) return c;
            setValueFromTree<bool>(*response, c.eFlip, "EFlip");
            setValueFromTree<bool>(*response, c.reverse, "Reverse");
            setValueFromTree<bool>(*response, c.getCompatibleConfigurations, "GetCompatibleConfigurations");
            setValueFromTree<bool>(*response, c.moveStatus, "MoveStatus");
            setValueFromTree<bool>(*response, c.statusPosition, "StatusPosition");
            return c;
        });
}

utils::maybe::Maybe<PtzNode> GetNodeResponse(const std::string& answer) {
    return impl::parser::Guarded("onvif_utils::PtzGetNodeResponse()", "PtzGetNodeResponse: ", answer,
                                 utils::maybe::Maybe<PtzNode>(), [](Tree& tree) -> utils::maybe::Maybe<PtzNode> {
                                     Tree* response = recursive_find_string(tree, "GetNodeResponse");
                                     if (!response) return boost::none;
                                     PtzNode node;
                                     if (!ParsePtzNode(recursive_find_string(*response, "PTZNode"), &node))
                                         return boost::none;
                                     return node;
                                 });
}

std::set<PtzNode> GetNodesResponse(const std::string& answer) {
    std::set<PtzNode> nodes;
    impl::parser::Guarded("onvif_utils::PtzGetNodesResponse()", "PtzGetNodesResponse: ", answer, 0, [&](Tree& tree) {
        Tree* response = recursive_find_string(tree, "GetNodesResponse");
        if (!response) return 0;
        for (Tree* element : recursive_find_all_string(*response, "PTZNode")) {
            PtzNode node;
            if (ParsePtzNode(element, &node)) nodes.insert(node);
        }
        return 0;
    });
    return nodes;
}

utils::maybe::Maybe<PtzStatus> GetStatusResponse(const std::string& answer) {
    Tree tree;
    impl::parser::ReadAnswer(answer, tree);
    Tree* response = recursive_find_string(tree, "GetStatusResponse");
    if (!response) return boost::none;
    Tree* status = recursive_find_string(*response, "PTZStatus");
    if (!status) return boost::none;
    PtzStatus s;
    if (Tree* position = recursive_find_string(*status, "Position")) {
        PtzVector v;
        if (Tree* pt = recursive_find_string(*position, "PanTilt")) {
            Tree* x = recursive_find_string(*pt, "x");
            Tree* y = recursive_find_string(*pt, "y");
            if (x && y) {
                PtzVector2D p;
                p.x = ConvertStrict<double>(x->data());
                p.y = ConvertStrict<double>(y->data());
                if (Tree* space = recursive_find_string(*pt, "space")) p.space = space->data();
                v.panTilt = p;
            }
        }
        if (Tree* zoom = recursive_find_string(*position, "Zoom")) {
            if (Tree* x = recursive_find_string(*zoom, "x")) {
                PtzVector1D z;
                z.x = ConvertStrict<double>(x->data());
                if (Tree* space = recursive_find_string(*zoom, "space")) z.space = space->data();
                v.zoom = z;
            }
        }
        s.position = v;
    }
    if (Tree* move = recursive_find_string(*status, "MoveStatus")) {
        PtzMoveStatus m;
        m.panTilt = FindMoveStatus(*move, "PanTilt");
        m.zoom = FindMoveStatus(*move, "Zoom");
        s.moveStatus = m;
    }
    if (Tree* error = recursive_find_string(*status, "Error")) s.error = error->data();
    if (Tree* utc = recursive_find_string(*status, "UtcTime")) s.utcTime = utc->data();
    return s;
}

}  // namespace parser
}  // namespace ptz
}  // namespace onvif_utils
