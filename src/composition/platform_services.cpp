// SPDX-License-Identifier: MIT
#include "composition/platform_services.h"

#include "platform/files/folders.h"
#include "platform/files/free_space.h"
#include "platform/files/path_rules.h"
#include "platform/files/run_folder.h"
#include "platform/files/support_log_file.h"
#include "platform/files/target_file.h"
#include "platform/files/temp_folder.h"
#include "platform/locale/local_date.h"
#include "platform/locale/system_description.h"
#include "platform/locale/system_text.h"
#include "platform/net/platform_proxy_sign_on.h"
#include "platform/net/system_proxy.h"
#include "platform/net/tcp_socket.h"
#include "platform/shell/shell.h"
#include "platform/signature/platform_signature_check.h"
#include "platform/tls/tls_transport.h"

namespace tzl::composition
{

// Fills one WizardServices with functions of the platform layer and returns it by value. The
// lambdas capture nothing and do their work only when called, so they stay valid after this
// function returns. The description, path rules, sign-on, secure channel, shell and signature
// check are made here instead, once per call.
wizard::WizardServices platformServices()
{
    wizard::WizardServices services;
    services.today = [] {
        return platform::localDate();
    };
    services.tempFolder = [] {
        return platform::temporaryFolder();
    };
    services.makeRunFolder = [](const std::string &tempFolder) {
        return platform::makeRunFolder(tempFolder);
    };
    // A failure comes out as the FolderError that makeFolder throws, since there is no result to
    // check; removeFile below answers with a bool instead.
    services.makeFolder = [](const std::string &folder) {
        platform::makeFolder(folder);
    };
    services.removeFile = [](const std::string &path) {
        return platform::removeFile(path);
    };
    services.freeSpace = [](const std::string &folder) {
        return platform::freeSpace(folder);
    };
    services.programDescription = platform::programDescription();
    services.pathRules = platform::nativePathRules();
    services.textAsUtf8 = [](std::string_view systemBytes) {
        return platform::systemTextAsUtf8(systemBytes);
    };
    // Each call makes a new TargetFile and hands it to the caller, who sees only the
    // DownloadTarget interface.
    services.openTarget = [](const std::string &path) -> std::unique_ptr<launch::DownloadTarget> {
        return std::make_unique<platform::TargetFile>(path);
    };
    services.transport = [] {
        return platform::makePlatformTransport();
    };
    services.systemProxy = platform::systemRouteFor;
    services.proxySignOn = platform::makePlatformProxySignOn();
    services.secureChannel = platform::makePlatformSecureChannel();
    services.shell = platform::makePlatformShell();
    services.signatureCheck = platform::makePlatformSignatureCheck(platform::buildSigningTrust());
    return services;
}

// The std::runtime_error for a file that cannot be opened passes through to runProgram, which
// reports its text and ends the run.
std::shared_ptr<support::SupportLog> openSupportLog(const std::string &path)
{
    return platform::openSupportLog(path);
}

} // namespace tzl::composition
