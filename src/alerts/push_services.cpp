// Requests of the push services.
#include "alerts/push_services.h"

#include "alerts/json_text.h"
#include "alerts/push_signing.h"

namespace korvane {
namespace {

// {"name": "value", ...} from pairs; a value starting with '\0' is written raw (true, 1).
std::string json_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    // The first member gets no leading comma because out still holds only the brace at that point.
    std::string out = "{";
    for (const auto& [name, value] : members) {
        if (out.size() > 1) out += ", ";
        append_json_string(out, name);
        out += ": ";
        // A raw value must be built with an explicit length, such as string_view("\0true", 5);
        // from a plain literal, the leading '\0' would end the string and leave it empty. Dropping
        // that first byte writes true unquoted.
        if (!value.empty() && value.front() == '\0') {
            out += value.substr(1);
        } else {
            append_json_string(out, value);
        }
    }
    return out + "}";
}

std::string without_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// The digits after "sctp" and before the next 't' of a Server酱³ key; empty for another key.
std::string sc3_uid(std::string_view key) {
    // For example, "sctp123tabc" stops at index 7 on 't' and gives "123". "sctpt…" (no digits),
    // "sctp123" (nothing after the digits) and "sctp12x" all give an empty result.
    if (!key.starts_with("sctp")) return {};
    size_t end = 4;
    while (end < key.size() && key[end] >= '0' && key[end] <= '9')
        ++end;
    if (end == 4 || end >= key.size() || key[end] != 't') return {};
    return std::string(key.substr(4, end - 4));
}

// A key as one path segment: ':' stays (Telegram's bot tokens hold one); every other byte
// but the unreserved ones is percent-encoded, so a key holding '/', '?' or '#' cannot reach
// another address.
std::string path_segment(std::string_view key) {
    return url_encode(key, ":");
}

}  // namespace

bool is_push_service(PushChannel channel) {
    return channel == PushChannel::serverchan || channel == PushChannel::pushplus ||
           channel == PushChannel::bark || channel == PushChannel::telegram;
}

std::string push_service_server(const PushTarget& target) {
    // A non-empty 推送地址 wins for every channel, including Server酱, whose usual server would
    // otherwise follow from the key.
    if (!target.url.empty()) return without_trailing_slash(target.url);
    switch (target.channel) {
        case PushChannel::serverchan: {
            const std::string uid = sc3_uid(target.secret);
            return uid.empty() ? "https://sctapi.ftqq.com"
                               : "https://" + uid + ".push.ft07.com/send";
        }
        case PushChannel::pushplus:
            return "https://www.pushplus.plus";
        case PushChannel::bark:
            return "https://api.day.app";
        case PushChannel::telegram:
            return "https://api.telegram.org";
        // A channel that is not a push service has no usual server and gets an empty string.
        default:
            return {};
    }
}

PushRequest build_service_request(const PushTarget& target, const ServiceMessage& m) {
    const std::string server = push_service_server(target);
    PushRequest request;
    // For any other channel the default case leaves url and body empty.
    switch (target.channel) {
        case PushChannel::serverchan:
            // The key is percent-encoded as one segment, so for example a '/' in it becomes %2F
            // instead of a path separator.
            request.url = server + "/" + path_segment(target.secret) + ".send";
            request.body = json_object({{"title", m.title}, {"desp", m.markdown}});
            break;
        case PushChannel::pushplus:
            request.url = server + "/send";
            request.body = json_object({{"token", target.secret},
                                        {"title", m.title},
                                        {"content", m.markdown},
                                        {"template", "markdown"}});
            break;
        case PushChannel::bark:
            request.url = server + "/push";
            // The url member is sent only when there is a link, so Bark never receives an empty
            // url.
            request.body = m.link.empty() ? json_object({{"device_key", target.secret},
                                                         {"title", m.title},
                                                         {"body", m.text},
                                                         {"group", "korvane-monitor"}})
                                          : json_object({{"device_key", target.secret},
                                                         {"title", m.title},
                                                         {"body", m.text},
                                                         {"group", "korvane-monitor"},
                                                         {"url", m.link}});
            break;
        case PushChannel::telegram:
            // The bot token keeps its ':' as a path segment; the chat ID goes in the body
            // unchanged.
            request.url = server + "/bot" + path_segment(target.secret) + "/sendMessage";
            request.body =
                json_object({{"chat_id", target.recipient},
                             {"text", m.html},
                             {"parse_mode", "HTML"},
                             {"disable_web_page_preview", std::string_view("\0true", 5)}});
            break;
        default:
            break;
    }
    return request;
}

}  // namespace korvane
