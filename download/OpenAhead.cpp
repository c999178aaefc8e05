// Connections opened ahead of their requests. Every request has a connection of its own
// ("Connection: Close"), and a new connection to a far server costs its handshakes (a round
// trip for TCP, more for TLS) before the request can go. So while an answer that is about to
// end still arrives, a connection for the next request to its source is opened, and that
// request goes out on it at once. A server that caps requests does not count a connection
// that asks nothing; one that refuses or resets connections beyond a cap gets none ahead.

#include <algorithm>

#include "download/HttpDownload.h"

namespace {

// Those the server closed, or that could not be opened, go.
void DropLost(std::vector<std::unique_ptr<THttpCli>>& Opened) {
    Opened.erase(
        std::remove_if(Opened.begin(), Opened.end(),
                       [](const auto& Cli) { return !Cli->OpenedAhead() && !Cli->OpeningAhead(); }),
        Opened.end());
}

} // namespace

void THttpDownload::OpenAheadFor(TPartHttp* Part) {
    TDownloadSource& Source = *Part->Source;
    // Called for every block: once decided for this request, nothing more is looked at.
    if (Part->SuccessorOpened() || Source.RefusesConnections ||
        !Part->EndsWithinFirstByteTime(std::chrono::steady_clock::now()))
        return;
    Part->SuccessorOpens();
    DropLost(Source.Opened);
    // No more connections waiting than requests out, and none when no request follows:
    // every byte left is asked for already.
    if (Source.Opened.size() >= InFlightOf(&Source)) return;
    // A range asks again for what its request did not ask for (a waiting one for all it
    // lacks); a slow answer that a helper may cut is no sure sign of a request to come.
    const bool MoreToAsk = std::any_of(FHttpParts.begin(), FHttpParts.end(), [](const auto& P) {
        return !P->Done() &&
               (!P->RequestOut() || (P->AnswerEnd() >= 0 && P->AnswerEnd() < P->EndOffset()));
    });
    if (!MoreToAsk) return;
    auto Cli = std::make_unique<THttpCli>();
    Cli->Agent = Agent;
    Cli->Proxy = Proxy;
    Cli->URL = Source.Address;
    if (Cli->OpenAhead()) Source.Opened.push_back(std::move(Cli));
}

void THttpDownload::UseOpenedConnection(TPartHttp* Part, TDownloadSource& Source) {
    DropLost(Source.Opened);
    for (auto It = Source.Opened.begin(); It != Source.Opened.end(); ++It)
        if (Part->TakeOpenedConnection(**It)) {
            Source.Opened.erase(It);
            return;
        }
}

void THttpDownload::CloseOpenedConnections(TDownloadSource* Source) {
    for (std::size_t I = 0; I < FSources.size(); ++I)
        if (!Source || Source == &FSources[I]) FSources[I].Opened.clear();
}
