#pragma once
// Integer spin field: a line edit with up and down arrow buttons, a range, a step, a maximum
// length and a key filter. OnChange is the changed() signal, fired on every change of the text.

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

class SpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    void setMinValue(double v) { min_ = v; }
    void setMaxValue(double v) { max_ = v; }
    double increment() const { return step_; }
    void setIncrement(double v) { step_ = v; }
    void setMaxLength(int chars);
    int maxLength() const;

    // The text read as a whole decimal number with an optional sign; the minimum when it is none.
    double value() const;
    // Brought into the range, rounded to a whole number and shown as decimal digits.
    void setValue(double v);

    QString text() const;
    void setText(const QString& text);

    QLineEdit* editor() const { return edit_; }

signals:
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
    double min_ = 0;
    double max_ = 0;
    double step_ = 1;
};
