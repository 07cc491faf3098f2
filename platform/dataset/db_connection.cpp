/*
 * Switches a connection on and off and passes the change on to the registered datasets. Whether it
 * is connected is asked of the derived class through GetConnected and not stored here.
 */
#include "platform/dataset/db_connection.h"

#include <algorithm>

namespace kxplatform {

void TCustomConnection::SetConnected(bool on) {
    if (on == GetConnected()) return;
    if (on) {
        if (BeforeConnect) BeforeConnect(*this);
        DoConnect();
        SendConnectEvent(true);
        if (AfterConnect) AfterConnect(*this);
    } else {
        if (BeforeDisconnect) BeforeDisconnect(*this);
        // Clients hear of the disconnect while the connection still stands.
        SendConnectEvent(false);
        DoDisconnect();
        if (AfterDisconnect) AfterDisconnect(*this);
    }
}

void TCustomConnection::RegisterClient(TDataSet* client, TConnectChangeEvent event) {
    for (Client& c : clients_)
        if (c.DataSet == client) {
            // Registering a dataset again replaces its event but keeps its place, so the list
            // holds one entry per dataset.
            c.Event = std::move(event);
            return;
        }
    clients_.push_back({client, std::move(event)});
}

void TCustomConnection::UnRegisterClient(TDataSet* client) {
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.DataSet == client; }),
                   clients_.end());
}

void TCustomConnection::SendConnectEvent(bool connecting) {
    // A client may unregister itself from its event: walk a copy.
    const std::vector<Client> clients = clients_;
    for (const Client& c : clients)
        if (c.Event) c.Event(connecting);
}

}  // namespace kxplatform
