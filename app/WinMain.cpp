// Tolvane.exe: the update window (normal mode) or, with the first argument
// exactly "copy", the windowless swap of the next updater build (copy mode).

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CopyMode.h"
#include "net/BlockingFtpClient.h"
#include "net/HttpProbe.h"
#include "net/HttpSession.h"
#include "net/ProbeFtpClient.h"
#include "net/TransportChoice.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32CodeTrust.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Locale.h"
#include "platform/win32/Win32ReleaseSignature.h"
#include "platform/win32/Win32Shell.h"
#include "platform/win32/Win32Window.h"
#include "platform/win32/WinHttpClient.h"
#include "resources/EmbeddedConfig.h"
#include "resources/ReleaseKeys.h"
#include "update/Places.h"
#include "update/UpdateWindow.h"

namespace {

using namespace tolvane;

int RunNormalMode(HINSTANCE instance, const std::vector<std::string>& arguments, int showCommand) {
  platform::Win32WindowHost host(instance);
  platform::Win32FileSystem fs;
  platform::Win32Locale locale;
  platform::Win32Clock clock;
  platform::Win32Shell shell;
  platform::Win32CodeTrust trust;
  const platform::Win32ReleaseSignature keys(resources::ReleaseKeys());
  // One connection a run: the session continues where the probe logged in.
  const net::FtpLink link;
  net::BlockingFtpClient session(link, [&host] { host.ProcessMessages(); });
  net::ProbeFtpClient probe(
      link, [&host] { host.ProcessMessages(); }, [&host] { return host.ApplicationTerminated(); });
  // The web server at the settings' UpdateUrl, when there is one, is tried first.
  net::HttpSession webSession(
      [](const platform::HttpWaits& waits) {
        return std::make_unique<platform::WinHttpClient>(waits);
      },
      [&host] { host.ProcessMessages(); }, [&host] { return host.ApplicationTerminated(); });
  net::HttpProbe webProbe(
      webSession, std::string(update::kServerProductFolder) + "/" + update::kServerUpgradeList);
  net::TransportChoice transports(probe, session, &webProbe, &webSession);

  const update::RunServices services{
      fs,    locale, clock,      shell, host, transports.session(), transports.probe(),
      trust, keys,   &transports};
  update::UpdateWindow window(
      services, {arguments, resources::SettingsBlock(), resources::SettingsPassphrase(),
                 resources::UpdaterVersion(), resources::MinimumSerial()});
  host.Create(window);
  return host.Run(showCommand);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  const std::vector<std::string> arguments = app::SplitCommandLine(GetCommandLineA());

  int code = 0;
  if (app::IsCopyMode(arguments)) {
    platform::Win32FileSystem fs;
    platform::Win32Clock clock;
    platform::Win32Shell shell;
    const platform::Win32ReleaseSignature keys(resources::ReleaseKeys());
    code = app::RunCopyMode(fs, clock, shell, keys);
  } else {
    try {
      code = RunNormalMode(instance, arguments, showCommand);
    } catch (const std::exception& e) {
      // Only the window's own creation gets here: there is no window to carry on with.
      MessageBoxA(nullptr, e.what(), "Tolvane", MB_OK | MB_ICONERROR);
      code = 1;
    }
  }
  return code;
}
