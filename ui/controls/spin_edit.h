#pragma once
// Integer spin field: a line edit with up and down arrow buttons, a range, a step, a maximum
// length and a key filter. OnChange is the changed() signal, fired on every change of the text.
//
// Typing takes digits, "+", "-" and editing keys; any other character is refused with a beep.
// While the user types, the text may stand outside the range or be empty; when the focus moves
// to another control, a number outside the range becomes the nearer bound (empty stays empty).
// Equal bounds (the default 0 and 0) mean no range.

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
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

    // The number a text stands for, if it is a whole decimal number with an optional sign.
    static bool parseWhole(const QString& text, double& out);

signals:
    void changed();
    // A typed character was refused (the beep has sounded).
    void keyRefused();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filterKey(class QKeyEvent* key);
    void step(int direction);
    void correctOnLeave();
    double clamp(double v) const;

    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
    double min_ = 0;
    double max_ = 0;
    double step_ = 1;
};
