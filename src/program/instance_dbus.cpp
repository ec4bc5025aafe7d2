// One monitor per settings directory, on the desktop: the first monitor of a directory owns its
// name on the session bus, and a second start asks that one to show its window instead of
// running beside it. Done before the application object exists, so that a second start costs
// only a round trip on the bus and touches no file.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "config/config.h"
#include "program/program.h"

namespace program {

namespace {

constexpr auto kConnection = "sorvanta-instance";
constexpr auto kPath = "/org/sorvanta/Monitor";
constexpr auto kInterface = "org.sorvanta.Monitor";
constexpr auto kRunning = "Another monitor is already running with these settings";

}  // namespace

// The name and the lock, held for the monitor's life; answers a later start's Show. Qt hands the
// call to this object's thread, the main one, so `show` runs there once the event loop does.
class Instance : public QDBusVirtualObject {
 public:
  explicit Instance(QDBusConnection bus) : bus_(std::move(bus)) {}
  ~Instance() override {
    if (!bus_.isConnected()) return;
    bus_.unregisterObject(kPath);
    if (!name_.isEmpty()) bus_.interface()->unregisterService(name_);
  }
  void owns(QString name) { name_ = std::move(name); }
  void keep(SettingsLock lock) { lock_.emplace(std::move(lock)); }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.interface() != kInterface || m.member() != "Show") return false;
    if (closing_) {
      bus.send(m.createErrorReply(QDBusError::Failed, "closing"));
      return true;
    }
    if (show_)
      show_();
    else
      asked_ = true;  // still starting: shown as soon as there is a window
    bus.send(m.createReply());
    return true;
  }
  QString introspect(const QString&) const override {
    return QString("<interface name=\"%1\"><method name=\"Show\"/></interface>").arg(kInterface);
  }
  void showWhenAsked(std::function<void()> show) {
    closing_ = started_ && !show;
    started_ = started_ || show;
    show_ = std::move(show);
    if (show_ && std::exchange(asked_, false)) show_();
  }

 private:
  QDBusConnection bus_;
  QString name_;
  std::optional<SettingsLock> lock_;
  std::function<void()> show_;
  bool asked_ = false;
  bool started_ = false, closing_ = false;
};

void showWhenAsked(Instance& i, std::function<void()> show) { i.showWhenAsked(std::move(show)); }

Claim claimSettings(const std::string& dir) {
  auto defaultDir = config::DefaultDir();
  QString name = QString::fromStdString(instanceName(dir, defaultDir ? *defaultDir : std::string()));
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
  auto held = std::make_shared<Instance>(bus);
  if (bus.isConnected() && bus.interface()) {
    // The object first, so that whoever sees the name can already call it.
    bus.registerVirtualObject(kPath, held.get());
    // Twice: the owner may end between the refusal and the call.
    for (int attempt = 0;; ++attempt) {
      auto r = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
      if (r.isValid() && r.value() == QDBusConnectionInterface::ServiceRegistered) {
        held->owns(name);
        break;
      }
      // Ten seconds: the other one may still be starting on a slow machine.
      auto reply = bus.call(QDBusMessage::createMethodCall(name, kPath, kInterface, "Show"), QDBus::Block, 10'000);
      if (reply.type() == QDBusMessage::ReplyMessage) {
        logLine(std::string(kRunning) + "; its window is shown");
        return {0, nullptr};
      }
      if (attempt == 1) {
        logLine(kRunning);
        return {1, nullptr};
      }
    }
  }
  // The lock as well, with or without a bus: a monitor of another session (or one without a bus)
  // may have these files.
  auto lock = SettingsLock::Take(dir);
  if (lock.outcome() == SettingsLock::HeldElsewhere) {
    logLine(kRunning);
    return {1, nullptr};
  }
  held->keep(std::move(lock));
  return {std::nullopt, held};
}

}  // namespace program
