#pragma once
// Internal to the HTTP layer: the only header that pulls in Beast and Asio.
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "http/reply.hpp"

namespace http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Stream = beast::tcp_stream;
using BeastRequest = bhttp::request<bhttp::string_body>;
using asio::awaitable;
using asio::use_awaitable;

// The running server's contexts.
asio::io_context& io();
asio::thread_pool& pool();

// Copies the reply's status and headers onto a Beast response header.
void copy_head(const Reply& reply, bhttp::response_header<>& head);

// Streamed replies and the WebSocket session; each owns the connection to its end.
awaitable<void> serve_ndjson(Stream& stream, Reply& reply, bool head_only);
awaitable<void> serve_events(Stream& stream, Reply& reply, bool head_only);
awaitable<void> serve_websocket(Stream& stream, BeastRequest request, Reply& reply);

// Completes when the peer closes its side (or the read fails); data it sends is dropped.
awaitable<void> peer_closed(Stream& stream);

}  // namespace http::detail
