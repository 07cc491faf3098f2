#pragma once
// TCustomConnection: the base of a database connection. It runs the connect
// and disconnect events around the connection's own DoConnect and
// DoDisconnect and keeps the list of datasets registered with it.
//
// Order: connecting: BeforeConnect, DoConnect, clients told (true),
// AfterConnect. Disconnecting: BeforeDisconnect, clients told (false),
// DoDisconnect, AfterDisconnect. Nothing happens when the connection already
// is in the requested state.
#include <functional>
#include <vector>

namespace kxplatform {

class TDataSet;

class TCustomConnection {
public:
    using TNotifyEvent = std::function<void(TCustomConnection&)>;
    // Called with true after connecting and with false before disconnecting.
    using TConnectChangeEvent = std::function<void(bool connecting)>;

    TCustomConnection() = default;
    virtual ~TCustomConnection() = default;
    TCustomConnection(const TCustomConnection&) = delete;
    TCustomConnection& operator=(const TCustomConnection&) = delete;

    bool Connected() const { return GetConnected(); }
    void SetConnected(bool on);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // Datasets that use this connection, in registration order.
    void RegisterClient(TDataSet* client, TConnectChangeEvent event = nullptr);
    void UnRegisterClient(TDataSet* client);
    int DataSetCount() const { return static_cast<int>(clients_.size()); }
    TDataSet* DataSets(int i) const { return clients_.at(static_cast<std::size_t>(i)).DataSet; }

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    virtual void DoConnect() {}
    virtual void DoDisconnect() {}
    virtual bool GetConnected() const = 0;
    void SendConnectEvent(bool connecting);

private:
    struct Client {
        TDataSet* DataSet;
        TConnectChangeEvent Event;
    };
    std::vector<Client> clients_;
};

}  // namespace kxplatform
