# The download settings pages: General, Connection, Traffic, Protocol, Proxy, Others, Integrity.
