#include "ui/traywatch.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ui {

namespace {

constexpr auto kWatcher = "org.kde.StatusNotifierWatcher";

xcb_connection_t* x11() {
  auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x ? x->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The tray manager owns the selection _NET_SYSTEM_TRAY_S<screen>; the first screen, as Qt's own
// tray icon uses.
bool xembedTray() {
  xcb_connection_t* c = x11();
  if (!c) return false;
  xcb_atom_t sel = atom(c, "_NET_SYSTEM_TRAY_S0");
  if (sel == XCB_ATOM_NONE) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> r(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, sel), nullptr), &std::free);
  return r && r->owner != XCB_NONE;
}

bool statusNotifierWatcher() {
  auto bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kWatcher).value();
}

}  // namespace

bool TrayWatch::present() {
  return (statusNotifierWatcher() || xembedTray()) && QSystemTrayIcon::isSystemTrayAvailable();
}

TrayWatch::TrayWatch(QObject* parent) : QObject(parent) {
  sni_ = new QDBusServiceWatcher(kWatcher, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration, this);
  // A watcher registers its name before it can answer Qt: asked at once, it might not yet say
  // that a host is there.
  connect(sni_, &QDBusServiceWatcher::serviceRegistered, this, [this] { QTimer::singleShot(0, this, [this] { check(); }); });
  // Qt's X connection already listens to the root window for new tray managers.
  if (auto* c = x11()) {
    manager_ = atom(c, "MANAGER");
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
}

TrayWatch::~TrayWatch() {
  if (manager_) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TrayWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (done_ || type != "xcb_generic_event_t") return false;
  auto* e = static_cast<xcb_generic_event_t*>(message);
  if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
      reinterpret_cast<xcb_client_message_event_t*>(e)->type == manager_)
    QTimer::singleShot(0, this, [this] { check(); });  // not from inside Qt's event handling
  return false;
}

void TrayWatch::check() {
  if (done_ || !present()) return;
  done_ = true;
  emit appeared();
}

}  // namespace ui
