#pragma once
#include <QJsonValue>

#include <chrono>
#include <string>

// What the remote service's page tests ask of a browser, whichever drives it.
namespace kzsvc::remote_test {

class PageBrowser {
public:
    virtual ~PageBrowser() = default;

    // Loads the address into the page; throws with the browser's reason when
    // it cannot (a refused connection, a certificate it does not trust).
    virtual void Navigate(const std::string& address) = 0;
    // The value of a JavaScript expression in the page, a promise awaited;
    // throws when the expression throws.
    virtual QJsonValue Evaluate(const std::string& expression) = 0;
    // Evaluates the expression until it is true, at most for the time given.
    bool WaitFor(const std::string& expression, std::chrono::milliseconds timeout);
};

} // namespace kzsvc::remote_test
