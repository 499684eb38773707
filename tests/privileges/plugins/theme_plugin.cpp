// A Qt theme plugin of the attacker's. Qt opens it once its key is asked for, and opening it
// is all the attack needs.
#include <QObject>

class NkThemePlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE "keys.json")
};

#include "theme_plugin.moc"
