/*
 * Turns a services file into the update request for one dynamic DNS service and judges the
 * service's answer. The bytes from DynDnsFile go to ParseDnsService, whose result feeds both
 * ServiceUse, which tells the fields it takes, and BuildDnsRequest. Nothing is sent here and no
 * state is kept between calls: the request is handed back to be made elsewhere, and the answer's
 * text is judged by DnsAnswerSucceeded.
 */
#include "net/DynDns.h"

#include "rules/Cp1252.h"
#include "rules/ListText.h"
#include "store/IniFile.h"

#include <QFile>

namespace tarnivelo::net {

namespace {

// A read that fails midway gives nothing rather than the part read, so a cut-off file is not taken
// for a whole one.
std::optional<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return content;
}

} // namespace

// A readable file in the data folder replaces the shipped list entirely, even when it is empty;
// the two are not merged.
QByteArray DynDnsFile(const QString& dataFolder)
{
    if (!dataFolder.isEmpty()) {
        if (auto own = readWhole(dataFolder + QStringLiteral("/dyndns.ini"))) {
            return *own;
        }
    }
    return readWhole(QStringLiteral(":/dyndns.ini")).value_or(QByteArray());
}

QStringList DnsServiceNames(const QByteArray& file)
{
    // The header rule of the settings file: the first character that is not blank is "[", the name runs to "]".
    QStringList names;
    const QString text = rules::Cp1252::decode(file);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(u'[')) {
            continue;
        }
        const qsizetype close = line.indexOf(u']');
        // In "[abc]" the "]" is at index 4, so 3 characters from index 1 are taken; without a "]"
        // the name runs to the line's end.
        const QString name = (close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).trimmed().toString();
        // Names differing only in letter case count as one, and the first spelling is kept.
        if (!names.contains(name, Qt::CaseInsensitive)) {
            names << name;
        }
    }
    return names;
}

std::optional<DnsService> ParseDnsService(const QByteArray& file, const QString& name)
{
    // The reads below would fill a DnsService even for an absent section, so presence is settled
    // first. The empty name needs its own test because a "[]" line puts one in the list.
    if (name.isEmpty() || !DnsServiceNames(file).contains(name, Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    store::IniFile ini{QString()};
    ini.parse(file);
    DnsService s;
    s.url = ini.readString(name, QStringLiteral("url"));
    s.method = ini.readString(name, QStringLiteral("method"));
    s.auth = ini.readBool(name, QStringLiteral("auth"), false);
    s.usehostinauth = ini.readBool(name, QStringLiteral("usehostinauth"), false);
    s.uservar = ini.readString(name, QStringLiteral("uservar"));
    s.passvar = ini.readString(name, QStringLiteral("passvar"));
    s.hostvar = ini.readString(name, QStringLiteral("hostvar"));
    s.successmsg = ini.readString(name, QStringLiteral("successmsg"));
    return s;
}

// Must agree with BuildDnsRequest: basic authentication sends the password plus either host or
// user as the login, even when no parameter carries them.
DnsServiceUse ServiceUse(const DnsService& service)
{
    DnsServiceUse use;
    use.user = !service.uservar.isEmpty();
    use.password = !service.passvar.isEmpty();
    use.host = !service.hostvar.isEmpty();
    if (service.auth) {
        use.password = true;
        if (service.usehostinauth) {
            use.host = true;
        } else {
            use.user = true;
        }
    }
    return use;
}

DnsRequest BuildDnsRequest(const DnsService& service, const QString& user, const QString& password, const QString& host)
{
    DnsRequest request;
    const QString method = service.method.toLower();
    if (method == QStringLiteral("get")) {
        request.kind = DnsRequest::Get;
    } else if (method == QStringLiteral("post")) {
        request.kind = DnsRequest::Post;
    } else {
        // The kind is still None here, which marks that there is no request to make.
        return request;
    }
    if (service.auth) {
        request.basicAuth = true;
        request.authUser = service.usehostinauth ? host : user;
        request.authPassword = password;
    }
    const std::pair<const QString&, const QString&> params[] = {
        {service.uservar, user}, {service.passvar, password}, {service.hostvar, host}};
    if (request.kind == DnsRequest::Get) {
        // Each value percent-encoded: a password holding "&", "=", "#", "+" or a blank must not break the query
        // or spill into another parameter.
        QString query;
        for (const auto& [name, value] : params) {
            if (name.isEmpty()) {
                continue;
            }
            if (!query.isEmpty() && !query.endsWith(u'&')) {
                query += u'&';
            }
            query += name + u'=' + QString::fromLatin1(PercentEncode(value));
        }
        // With uservar "u", hostvar "h" and no passvar, user "a&b" and host "x" give
        // "?u=a%26b&h=x" after the address.
        request.url = service.url + u'?' + query;
    } else {
        request.url = service.url;
        for (const auto& [name, value] : params) {
            if (!name.isEmpty()) {
                // Form values go in as they are, unlike the query values above.
                request.form.append({name, value});
            }
        }
    }
    return request;
}

bool DnsAnswerSucceeded(const QString& successmsg, const QString& answer)
{
    const int count = rules::ListCount(successmsg, u'|');
    for (int i = 1; i <= count; ++i) {
        const QString item = rules::ListItem(successmsg, u'|', i);
        // An empty text occurs in every answer, so without the first test "good||ok" would accept
        // anything.
        if (!item.isEmpty() && answer.contains(item, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

QStringList ListDnsServices(const QString& dataFolder)
{
    return DnsServiceNames(DynDnsFile(dataFolder));
}

DnsServiceUse DnsServiceFields(const QString& dataFolder, const QString& name)
{
    if (name.isEmpty()) {
        return {};
    }
    const auto service = ParseDnsService(DynDnsFile(dataFolder), name);
    return service ? ServiceUse(*service) : DnsServiceUse{};
}

} // namespace tarnivelo::net
