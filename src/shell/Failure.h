#pragma once

#include <QString>
#include <stdexcept>

namespace telvoro {

// A failure of a step or user action. Caught where the action began and shown to the
// user in a message box (or swallowed where the action says so).
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

} // namespace telvoro
