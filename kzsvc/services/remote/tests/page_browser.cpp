/*
 * WaitFor evaluates the expression repeatedly through test::WaitUntil until it yields boolean true
 * or time runs out.
 */
#include "kzsvc/services/remote/tests/page_browser.h"
#include "kzsvc/tests/process_support.h"

namespace kzsvc::remote_test {

bool PageBrowser::WaitFor(const std::string& expression, std::chrono::milliseconds timeout) {
    return test::WaitUntil([&] { return Evaluate(expression).toBool(); }, timeout);
}

} // namespace kzsvc::remote_test
