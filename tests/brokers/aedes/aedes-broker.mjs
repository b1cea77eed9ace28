// An aedes MQTT broker on one loopback port, for the tests and the interop
// script: node aedes-broker.mjs PORT. Prints "listening on 127.0.0.1:PORT"
// once it accepts connections and "client connected ID" for each client;
// stops on SIGTERM or SIGINT.
import { Aedes } from 'aedes'
import net from 'node:net'

const port = Number.parseInt(process.argv[2] ?? '', 10)
if (!Number.isInteger(port) || port <= 0 || port > 65535) {
  console.error('usage: node aedes-broker.mjs PORT')
  process.exit(2)
}

const broker = await Aedes.createBroker()
// One line per accepted client, which the tests count.
broker.on('client', (client) => console.log(`client connected ${client.id}`))

// Without noDelay every small device reply waits for Nagle's delayed ACK
// (about 40 ms a round trip).
const server = net.createServer({ noDelay: true }, broker.handle)

server.on('error', (error) => {
  console.error(`aedes: ${error.message}`)
  process.exit(1)
})

// Closing the broker first ends the clients' sockets, which the server
// waits for.
const stop = () => broker.close(() => server.close(() => process.exit(0)))
process.on('SIGTERM', stop)
process.on('SIGINT', stop)

server.listen(port, '127.0.0.1', () => console.log(`listening on 127.0.0.1:${port}`))
