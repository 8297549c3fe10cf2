/*
 * Carries out one dynamic DNS update as a job: it looks up the service's entry in the data folder,
 * builds the request, sends it by GET or form POST, and reduces the outcome to true or false.
 */
#include "net/thdyndns.h"

#include "net/DynDns.h"

namespace tarnivelo::net {

thdyndns::thdyndns(QString dataFolder, QString service, QString user, QString password, QString host, QObject* parent)
    : NetJob(parent), m_dataFolder(std::move(dataFolder)), m_service(std::move(service)), m_user(std::move(user)),
      m_password(std::move(password)), m_host(std::move(host))
{
}

bool thdyndns::work()
{
    const auto service = ParseDnsService(DynDnsFile(m_dataFolder), m_service);
    if (!service) {
        return false;
    }
    const DnsRequest request = BuildDnsRequest(*service, m_user, m_password, m_host);
    // A kind of None means there is nothing to send, so the job fails before any connection is
    // made.
    if (request.kind == DnsRequest::None) {
        return false;
    }
    WebRequestOptions options;
    options.connectTimeoutMs = kDynDnsTimeoutMs;
    options.readTimeoutMs = kDynDnsTimeoutMs;
    options.maxBodyBytes = kDynDnsMostAnswerBytes;
    options.basicAuth = request.basicAuth;
    options.user = request.authUser;
    options.password = request.authPassword;
    const WebResult result = request.kind == DnsRequest::Get ? HttpGet(request.url, options)
                                                             : HttpPostForm(request.url, request.form, options);
    // An answer that arrived is not enough: its text must also pass the service's own success
    // test.
    return result.ok && DnsAnswerSucceeded(service->successmsg, QString::fromUtf8(result.body));
}

} // namespace tarnivelo::net
