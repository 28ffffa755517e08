// Message types of the embedded HTTP server and the error every request
// handler throws to answer with a status.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>

namespace http_backend {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;
using ResponsePtr = std::shared_ptr<Response>;
// Result of one write; called on the server's I/O thread.
using WriteCallback = std::function<void(const boost::system::error_code&)>;

// Answered by the session with its status and its text as a text/plain body.
class HttpException : public std::runtime_error {
public:
    HttpException(boost::beast::http::status s, const std::string& text) : std::runtime_error(text), status(s) {}
    ~HttpException() override = default;

    boost::beast::http::status status;
};

}  // namespace http_backend
