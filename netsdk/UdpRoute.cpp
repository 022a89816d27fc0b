/*
 * Opens the shared IPv4 UDP socket step by step and returns the error of the first step that
 * fails, skipping the rest. SendToAll sends one datagram to each destination in turn, out of the
 * named card where one is given.
 */
#include "UdpRoute.h"

#include "Datagram.h"

namespace quorlin::netsdk {

using asio::ip::udp;

std::error_code OpenRouteSocket(udp::socket& socket, int receiveBuffer) {
    std::error_code error;
    socket.open(udp::v4(), error);
    if (!error)
        socket.set_option(asio::socket_base::broadcast(true), error);
    if (!error && receiveBuffer > 0) {
        std::error_code ignored;
        // A refused buffer size is ignored, so the socket still opens.
        socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), ignored);
    }
    if (!error && !EnablePacketInfo(socket.native_handle()))
        error = std::error_code(errno, std::system_category());
    if (!error)
        socket.bind(udp::endpoint(udp::v4(), 0), error);
    if (!error)
        socket.non_blocking(true, error);
    return error;
}

void SendToAll(udp::socket& socket, std::span<const uint8_t> datagram,
               const std::vector<Destination>& destinations) {
    for (const Destination& destination : destinations) {
        SendDatagram(socket.native_handle(), datagram, destination.address, destination.port,
                     destination.interfaceIndex);
    }
}

}  // namespace quorlin::netsdk
