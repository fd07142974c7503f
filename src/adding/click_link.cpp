#include "adding/click_link.h"

#include "adding/url_decode.h"
#include "probes/probe_gate.h"

namespace korvane {
namespace {

constexpr int kShortLinkTries = 5;
constexpr int kFirstTargetTries = 3;
constexpr int kFinalTries = 5;

}  // namespace

Text ResolveClickLink(const Text& short_link, const ClickLinkRun& run) {
    try {
        int sent = 0;
        const auto stopped = [&] { return run.stop != nullptr && run.stop->load(); };
        const auto send = [&](WinHttpCall& call) {
            if (run.on_request) run.on_request(++sent, kMostClickLinkRequests);
            TransferError error = TransferError::none;
            const std::string host = run.gate != nullptr ? pacing_host_of(call.url) : "";
            std::optional<Turn> turn;
            if (!host.empty()) {
                turn = run.gate->wait_for_turn(host, run.stop, nullptr);
                if (!turn) {
                    if (!stopped() && run.error != nullptr) *run.error = TransferError::throttled;
                    return;
                }
            }
            call.stop = run.stop;
            call.error = &error;
            Text status_text;
            Text response_headers;
            if (turn) {
                call.status_text = &status_text;
                call.response_headers = &response_headers;
            }
            if (run.fetch) {
                run.fetch(call);
            } else {
                fetch_via_winhttp(call);
            }
            if (turn) {
                // "429 Too Many Requests": the code before the reason.
                const int status =
                    error == TransferError::none ? text_to_int(text_left(status_text, 3)) : 0;
                // A redirect is the answer asked for; only a throttle answer counts against it.
                if (run.gate->report(*turn, status, {}, true, response_headers) &&
                    run.error != nullptr) {
                    *run.error = TransferError::throttled;
                }
            }
            if (error != TransferError::none && run.error != nullptr) *run.error = error;
        };
        // The client leaves `location` alone when an answer has none, so each target keeps
        // the last Location seen across its tries.
        const auto step = [&](const Text& url, const Text& headers, Text& target) {
            WinHttpCall call;
            call.url = url;
            call.headers = headers;
            call.no_redirect = true;
            call.location = &target;
            send(call);
        };

        Text first_target;
        // All five visits go out even once a target is known; the last answer with a
        // Location wins.
        for (int i = 0; i < kShortLinkTries && !stopped(); ++i)
            step(short_link, {}, first_target);

        Text second_target;
        for (int i = 0; i < kFirstTargetTries && second_target.empty() && !stopped(); ++i)
            step(first_target, {}, second_target);

        if (stopped()) return {};
        WinHttpCall visit;
        visit.url = second_target;
        send(visit);

        const Text token = text_after_last(UrlDecode(second_target), "&et=");
        const Text final_request = first_target + "&ref=&et=" + token;
        // No space after the colon: the line goes out exactly like this.
        const Text referrer = "Referer:" + second_target;
        Text final_target;
        for (int i = 0; i < kFinalTries && final_target.empty() && !stopped(); ++i)
            step(final_request, referrer, final_target);
        return stopped() ? Text{} : final_target;
    } catch (...) {
        return {};
    }
}

}  // namespace korvane
