// A Qt platform plugin of the attacker's. Qt opens it once its key is asked for, and opening it
// is all the attack needs.
#include <QObject>

class NkPlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "keys.json")
};

#include "platform_plugin.moc"
