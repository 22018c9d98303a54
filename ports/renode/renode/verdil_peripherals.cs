// Verdil board peripherals for Renode, compiled by Renode when verdil.resc includes this file.
// VerdilUart: one 32-bit data register; a write sends the low byte, a read takes the next
// received byte (0-255) or gives 0xFFFFFFFF when none is waiting. VerdilCounter: a read-only
// free-running 32768 Hz counter from the machine's virtual time. UNTESTED (Renode 1.14 API).
using Antmicro.Renode.Core;
using Antmicro.Renode.Peripherals.Bus;

namespace Antmicro.Renode.Peripherals.UART
{
    public class VerdilUart : UARTBase, IDoubleWordPeripheral, IKnownSize
    {
        public VerdilUart(IMachine machine) : base(machine)
        {
        }

        public long Size => 4;

        public uint ReadDoubleWord(long offset)
        {
            return TryGetCharacter(out var character) ? character : 0xFFFFFFFFu;
        }

        public void WriteDoubleWord(long offset, uint value)
        {
            TransmitCharacter((byte)value);
        }

        public override Bits StopBits => Bits.One;
        public override Parity ParityBit => Parity.None;
        public override uint BaudRate => 115200;

        // The firmware polls; there is no interrupt to raise.
        protected override void CharWritten()
        {
        }

        protected override void QueueEmptied()
        {
        }
    }
}

namespace Antmicro.Renode.Peripherals.Timers
{
    public class VerdilCounter : IDoubleWordPeripheral, IKnownSize
    {
        public VerdilCounter(IMachine machine)
        {
            this.machine = machine;
        }

        public long Size => 4;

        public uint ReadDoubleWord(long offset)
        {
            var seconds = machine.ElapsedVirtualTime.TimeElapsed.TotalSeconds;
            return (uint)((ulong)(seconds * CountsPerSecond) & 0xFFFFFFFFul);
        }

        public void WriteDoubleWord(long offset, uint value)
        {
            // read-only
        }

        public void Reset()
        {
            // free-running: a reset does not restart it
        }

        private const double CountsPerSecond = 32768;
        private readonly IMachine machine;
    }
}
