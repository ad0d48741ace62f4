#include "zindle/common/conversations/MessageParser.h"

MessageParser::MessageParser(ServerConnection *connection)
    : m_connection(connection)
{
}
