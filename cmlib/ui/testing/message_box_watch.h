#pragma once
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

namespace cmlib::ui::testing {

// Answers the message boxes a test's code shows while it runs on this
// thread's event loop, keeping the caption and text of the last one.
class MessageBoxWatch {
public:
    MessageBoxWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                caption = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
        timer_.start(50);
    }

    QString caption;
    QString text;

private:
    QTimer timer_;
};

} // namespace cmlib::ui::testing
