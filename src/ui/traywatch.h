#pragma once
// Whether the desktop has a tray, and the moment one comes: a StatusNotifierWatcher on the
// session bus (KDE Plasma, GNOME's tray extensions) or an XEmbed tray manager on the X screen (most
// panels). Asked and watched without Qt's own tray check until one is there, since Qt settles
// whether the StatusNotifierWatcher is there once per process: asked before it came, Qt would
// never use it.
#include <QAbstractNativeEventFilter>
#include <QObject>

class QDBusServiceWatcher;

namespace ui {

class TrayWatch : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit TrayWatch(QObject* parent);
  ~TrayWatch() override;
  // A tray that Qt can put an icon in.
  static bool present();

 signals:
  // Once, when a tray came and Qt can use it.
  void appeared();

 private:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
  void check();

  QDBusServiceWatcher* sni_ = nullptr;
  uint32_t manager_ = 0;  // the X atom MANAGER, which a new tray manager announces itself with
  bool done_ = false;
};

}  // namespace ui
