#pragma once
// The about box: a modal dialog with the application's name, version, a description and a link,
// placed over the main window.

#include <QString>

class QDialog;
class QWidget;

class AboutBox {
public:
    explicit AboutBox(QWidget* mainWindow) : mainWindow_(mainWindow) {}

    QString CaptionTitle() const { return captionTitle_; }
    void setCaptionTitle(const QString& v) { captionTitle_ = v; }
    QString Appname() const { return appname_; }
    void setAppname(const QString& v) { appname_ = v; }
    QString Version() const { return version_; }
    void setVersion(const QString& v) { version_ = v; }
    QString Description() const { return description_; }
    void setDescription(const QString& v) { description_ = v; }
    QString Link() const { return link_; }
    void setLink(const QString& v) { link_ = v; }

    // Builds the dialog without running it (for a look at it, or a test).
    QDialog* build(QWidget* parent) const;
    // Shows the box modally; returns when the user closes it.
    void execute() const;

private:
    QWidget* mainWindow_;
    QString captionTitle_ = QStringLiteral("About");
    QString appname_;
    QString version_;
    QString description_;
    QString link_;
};
