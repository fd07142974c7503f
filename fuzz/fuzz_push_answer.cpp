// Robot answers of any bytes: the scan and the judgement never fail, a push counts as
// delivered only for a 2xx status whose answer carries code 0 or none, and every result has
// words for the status panel.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "alerts/push_answer.h"
#include "fuzz_check.h"

using namespace korvane;
using korvane::fuzz::hex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const PushChannel channel = in.PickValueInArray(
        {PushChannel::generic, PushChannel::wecom, PushChannel::dingtalk, PushChannel::feishu});
    // Mostly statuses a server sends, now and then any number.
    const long status =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<long>(100, 599) : in.ConsumeIntegral<long>();
    const std::string body = in.ConsumeRemainingBytesAsString();

    const std::optional<RobotAnswer> answer = scan_robot_answer(body);
    if (answer) {
        // The message is cut for display; a scan never returns more than the body holds.
        FUZZ_CHECK(answer->message.size() <= body.size());
    }

    const DeliveryResult result = judge_answer(channel, status, body);
    FUZZ_CHECK(result.http_status == status);
    const bool two_hundred = status >= 200 && status <= 299;
    if (result.delivered()) {
        FUZZ_CHECK_MSG(two_hundred, "status %ld delivered\n", status);
        if (channel != PushChannel::generic) {
            FUZZ_CHECK_MSG(!answer || answer->code == 0, "code %ld in %s delivered\n", answer->code,
                           hex(body).c_str());
        }
    } else if (two_hundred) {
        FUZZ_CHECK(channel != PushChannel::generic);
        FUZZ_CHECK(result.outcome == DeliveryOutcome::robot_error);
        FUZZ_CHECK_MSG(answer && answer->code != 0 && result.robot_code == answer->code,
                       "2xx not delivered for %s\n", hex(body).c_str());
    } else {
        FUZZ_CHECK(result.outcome == DeliveryOutcome::http_error);
    }
    FUZZ_CHECK(!describe_delivery(result).empty());
    return 0;
}
