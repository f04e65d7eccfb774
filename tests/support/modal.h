// Acting on modal windows from inside their own event loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace kestrel::testing {

// Runs `act` on the next modal window other than `current` as soon as it is open. The check
// repeats every few milliseconds inside the modal loop; it is not a wait of its own.
inline void OnNextModal(std::function<void(QWidget*)> act, QWidget* current = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, current, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == current)
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

} // namespace kestrel::testing
