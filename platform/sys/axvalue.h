#pragma once
// The value of an attribute: text, a flag, a number, a point, a size, an element or a list of elements.
// Points and sizes are the value types 1 and 2 of the interface the program is written against.
#include "platform/sys/axelement.h"
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <variant>

struct AXValue {
    enum class ValueType { Point = 1, Size = 2, Rect = 3, Range = 4 };
    std::variant<std::monostate, QString, bool, qint64, QPointF, QSizeF, AXElement, QList<AXElement>> data;

    AXValue() = default;
    template <class T> AXValue(T value) : data(std::move(value)) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(data); }
    template <class T> bool holds() const { return std::holds_alternative<T>(data); }
    template <class T> const T& get() const { return std::get<T>(data); }
};
