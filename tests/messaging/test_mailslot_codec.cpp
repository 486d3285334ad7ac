// Datagram codec and message frame: pure byte work, no sockets.

#include "messaging/MailslotCodec.h"
#include "messaging/MailslotFrame.h"
#include "messaging/MailslotTerminal.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Copies the bytes of text into a vector, with no terminating zero, so "hello" gives five bytes.
TBytes bytes_of(const QByteArray &text)
{
    return TBytes(text.begin(), text.end());
}

// The 19-byte frame a check-in sends: header, then "refreshout" and its zero byte.
TBytes refresh_frame()
{
    // The first 8 bytes hold the sender header; write_sender fills them before the payload is
    // appended.
    TBytes frame(8);
    write_sender({0x11223344u, 1}, std::span<std::uint8_t, 8>(frame.data(), 8));
    const char payload[] = "refreshout";
    // sizeof payload counts the trailing zero, so 11 bytes follow the header: 8 + 11 = 19.
    frame.insert(frame.end(), payload, payload + sizeof payload);
    return frame;
}

// Builds the direct-group datagram that checkout_layout, the malformed cases and the tshark test
// all encode; those tests' fixed offsets and sizes hold only for these names, this slot and a
// 19-byte data block.
TMailslotDatagram checkout_datagram(TBytes data)
{
    TMailslotDatagram d;
    d.type = TDatagramType::DirectGroup;
    d.id = 0x1234;
    d.source_ip = 0xC0000201; // 192.0.2.1
    d.source_name = "VM-STATION";
    d.destination_name = "WORKGROUP";
    d.mailslot = smb_mailslot_name("CheckOut");
    d.data = std::move(data);
    return d;
}

// Reads a big-endian 16-bit field, such as DGM_LENGTH at offset 10 of the datagram header.
quint16 be16_at(const TBytes &b, std::size_t pos)
{
    return static_cast<quint16>(b[pos] << 8 | b[pos + 1]);
}
// Writes a big-endian 16-bit field; the tests use it to keep DGM_LENGTH matching a datagram they
// have resized.
void put_be16(TBytes &b, std::size_t pos, quint16 v)
{
    b[pos] = static_cast<std::uint8_t>(v >> 8);
    b[pos + 1] = static_cast<std::uint8_t>(v);
}
// Writes a little-endian 16-bit field, the byte order of the SMB counts and offsets checked in
// checkout_layout.
void put_le16(TBytes &b, std::size_t pos, quint16 v)
{
    b[pos] = static_cast<std::uint8_t>(v);
    b[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Raw-IPv4 pcap (link type 101) holding one UDP 138 -> 138 packet.
QByteArray pcap_of(const TBytes &payload)
{
    // A 20-byte IPv4 header followed by an 8-byte UDP header, with the payload appended after
    // both.
    QByteArray ip(28, '\0');
    auto *p = reinterpret_cast<uchar *>(ip.data());
    p[0] = 0x45;
    // The IPv4 total length covers both headers and the payload; for the 189-byte checkout
    // datagram it is 217.
    qToBigEndian<quint16>(static_cast<quint16>(28 + payload.size()), p + 2);
    p[8] = 64;
    p[9] = 17;
    qToBigEndian<quint32>(0xC0000201, p + 12);
    qToBigEndian<quint32>(0xC00002FF, p + 16);
    // The header checksum sums the ten 16-bit words of the IPv4 header while the checksum field is
    // still zero.
    quint32 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += static_cast<quint32>(p[i] << 8 | p[i + 1]);
    // Folds each carry back into the low 16 bits before the sum is complemented.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    qToBigEndian<quint16>(static_cast<quint16>(~sum), p + 10);
    qToBigEndian<quint16>(138, p + 20);
    qToBigEndian<quint16>(138, p + 22);
    // The UDP length counts its own 8-byte header, so the checkout datagram gives 197; the UDP
    // checksum stays zero.
    qToBigEndian<quint16>(static_cast<quint16>(8 + payload.size()), p + 24);
    ip.append(reinterpret_cast<const char *>(payload.data()),
              static_cast<qsizetype>(payload.size()));

    // A 24-byte pcap file header plus one 16-byte record header, both little-endian, with the
    // magic, version 2.4, snap length and link type written below.
    QByteArray file(24 + 16, '\0');
    auto *h = reinterpret_cast<uchar *>(file.data());
    qToLittleEndian<quint32>(0xA1B2C3D4, h);
    qToLittleEndian<quint16>(2, h + 4);
    qToLittleEndian<quint16>(4, h + 6);
    qToLittleEndian<quint32>(65535, h + 16);
    qToLittleEndian<quint32>(101, h + 20);
    // The captured length and the original length are equal, because the packet is stored whole.
    qToLittleEndian<quint32>(static_cast<quint32>(ip.size()), h + 32);
    qToLittleEndian<quint32>(static_cast<quint32>(ip.size()), h + 36);
    return file + ip;
}

} // namespace

class TestMailslotCodec : public QObject
{
    Q_OBJECT

private slots:
    void round_trip_data();
    void round_trip();
    void checkout_layout();
    void tshark_reads_our_datagram();
    void malformed_dropped_data();
    void malformed_dropped();
    void every_prefix_dropped();
    void reads_datagrams_from_samba_and_with_scope();
    void frame_reader_data();
    void frame_reader();
    void crc_check_value();
    void sender_block_layout();
};

void TestMailslotCodec::round_trip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("size");
    QTest::newRow("group, empty") << 0x11 << QByteArray("A") << QByteArray("WORKGROUP")
                                  << QByteArray("CheckOut") << 0;
    QTest::newRow("group, frame") << 0x11 << QByteArray("STATION-15CHARS") << QByteArray("CORP")
                                  << QByteArray("CheckOut") << 19;
    QTest::newRow("unique, odd name")
        << 0x10 << QByteArray("PC1") << QByteArray("PC2") << QByteArray("x") << 424;
    QTest::newRow("unique, long") << 0x10 << QByteArray("PC1") << QByteArray("PC2")
                                  << QByteArray("Terminal") << 60000;
}

// Encodes a datagram, decodes it again and checks that each field survives, except the names,
// which come back in upper case.
void TestMailslotCodec::round_trip()
{
    QFETCH(int, type);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, destination);
    QFETCH(QByteArray, slot);
    QFETCH(int, size);
    TMailslotDatagram d;
    d.type = static_cast<TDatagramType>(type);
    d.id = 77;
    d.source_ip = 0xC0A80105;
    d.source_name = source.toStdString();
    d.destination_name = destination.toStdString();
    d.mailslot = smb_mailslot_name(slot.toStdString());
    // The data is i * 7 truncated to a byte, so it differs from a constant fill and shows bytes
    // that were moved or lost.
    for (int i = 0; i < size; ++i)
        d.data.push_back(static_cast<std::uint8_t>(i * 7));

    const TBytes wire = encode_mailslot_datagram(d);
    const auto back = decode_mailslot_datagram(wire);
    QVERIFY(back);
    QCOMPARE(static_cast<int>(back->type), type);
    QCOMPARE(back->id, 77);
    QCOMPARE(back->source_ip, 0xC0A80105u);
    // source_port is never set on d, so the 138 expected here comes from the encoder.
    QCOMPARE(back->source_port, 138);
    QCOMPARE(QByteArray::fromStdString(back->source_name), source.toUpper());
    QCOMPARE(QByteArray::fromStdString(back->destination_name), destination.toUpper());
    QCOMPARE(back->mailslot, d.mailslot);
    QVERIFY(back->data == d.data);
    // Data starts 4-byte aligned from the SMB header, as from Windows.
    const std::size_t data_offset = wire[139] | wire[140] << 8;
    QCOMPARE(data_offset % 4, 0u);
    // The slot is looked up in lower case while d was built from the given case, so this also
    // checks that the lookup ignores case.
    QVERIFY(mailslot_data_for(wire, slot.toLower().toStdString()));
}

void TestMailslotCodec::checkout_layout()
{
    const TBytes wire = encode_mailslot_datagram(checkout_datagram(refresh_frame()));
    // 82 bytes of datagram header and names, then 88 bytes from the SMB header to the data, then
    // 19 bytes of data, for 189 in all.
    QCOMPARE(wire.size(), 189u);
    // DGM_LENGTH counts everything after the 14-byte datagram header: 189 - 14 = 175.
    QCOMPARE(be16_at(wire, 10), 175);              // DGM_LENGTH
    QCOMPARE(be16_at(wire, 8), 138);               // SOURCE_PORT
    QCOMPARE(wire[1], 0x0E | 0x02);                // FIRST, no MORE
    QCOMPARE(wire[139] | wire[140] << 8, 88);      // DataOffset
    QCOMPARE(wire[137] | wire[138] << 8, 19);      // DataCount
    QCOMPARE(wire[149] | wire[150] << 8, 19 + 19); // ByteCount: name, data
    QCOMPARE(wire[143], 1);                        // mailslot write
    QCOMPARE(wire[147], 2);                        // class 2
    const TBytes tail(wire.end() - 19, wire.end());
    QVERIFY(tail == refresh_frame());
    // "WORKGROUP" padded with spaces, suffix 0x00: first-level encoded.
    const std::string destination(wire.begin() + 49, wire.begin() + 81);
    QCOMPARE(QByteArray::fromStdString(destination),
             QByteArray("FHEPFCELEHFCEPFFFACACACACACACAAA"));
}

// Writes the checkout datagram into a pcap file and checks that tshark's dissector finds the same
// fields; this needs a tshark executable on the path.
void TestMailslotCodec::tshark_reads_our_datagram()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("checkout.pcap"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pcap_of(encode_mailslot_datagram(checkout_datagram(refresh_frame()))));
    file.close();

    QProcess tshark;
    tshark.start(QStringLiteral("tshark"), {QStringLiteral("-n"),
                                            QStringLiteral("-r"),
                                            path,
                                            QStringLiteral("-T"),
                                            QStringLiteral("fields"),
                                            QStringLiteral("-E"),
                                            QStringLiteral("separator=|"),
                                            QStringLiteral("-e"),
                                            QStringLiteral("nbdgm.type"),
                                            QStringLiteral("-e"),
                                            QStringLiteral("nbdgm.source_name"),
                                            QStringLiteral("-e"),
                                            QStringLiteral("nbdgm.destination_name"),
                                            QStringLiteral("-e"),
                                            QStringLiteral("mailslot.name"),
                                            QStringLiteral("-e"),
                                            QStringLiteral("mailslot.class"),
                                            QStringLiteral("-e"),
                                            QStringLiteral("smb.dc"),
                                            QStringLiteral("-e"),
                                            QStringLiteral("data.data"),
                                            QStringLiteral("-e"),
                                            QStringLiteral("_ws.expert.message")});
    // Waits up to 60 seconds, since tshark can be slow to start.
    QVERIFY2(tshark.waitForFinished(60000), "tshark did not finish");
    QCOMPARE(tshark.exitCode(), 0);
    const QString out = QString::fromUtf8(tshark.readAllStandardOutput()).trimmed();
    const QStringList fields = out.split(QLatin1Char('|'));
    // There are eight fields even when the expert message is empty, because the separators remain.
    QCOMPARE(fields.size(), 8);
    QCOMPARE(fields[0], QStringLiteral("17"));
    QCOMPARE(fields[1], QStringLiteral("VM-STATION<00>"));
    QCOMPARE(fields[2], QStringLiteral("WORKGROUP<00>"));
    QCOMPARE(fields[3], QStringLiteral("\\MAILSLOT\\CheckOut"));
    QCOMPARE(fields[4], QStringLiteral("2"));
    QCOMPARE(fields[5], QStringLiteral("19"));
    // The 19-byte frame in hex: the Id 0x11223344 little-endian, NumMsg 1 as four little-endian
    // bytes, then the payload and its zero.
    QCOMPARE(fields[6], QStringLiteral("4433221101000000726566726573686f757400"));
    QVERIFY2(!out.contains(QLatin1String("Malformed")), qPrintable(out));
}

void TestMailslotCodec::malformed_dropped_data()
{
    // Each pair overwrites one byte of a correct checkout datagram; every row must make the lookup
    // fail.
    QTest::addColumn<QList<int>>("patch"); // offset, byte, offset, byte...
    QTest::addColumn<int>("cut");          // keep this many bytes (DGM_LENGTH follows), -1 for all
    QTest::addColumn<QByteArray>("slot");
    const QByteArray ours("checkout");
    QTest::newRow("name of another slot") << QList<int>{} << -1 << QByteArray("CheckIn");
    QTest::newRow("type name query") << QList<int>{0, 0x0A} << -1 << ours;
    QTest::newRow("type error") << QList<int>{0, 0x13} << -1 << ours;
    QTest::newRow("more fragments follow") << QList<int>{1, 0x0F} << -1 << ours;
    QTest::newRow("not the first fragment") << QList<int>{1, 0x0C} << -1 << ours;
    QTest::newRow("packet offset") << QList<int>{13, 1} << -1 << ours;
    // One more than the true 175, so the length claims a byte past the end.
    QTest::newRow("DGM_LENGTH beyond end") << QList<int>{11, 176} << -1 << ours;
    QTest::newRow("name length byte") << QList<int>{14, 0x1F} << -1 << ours;
    QTest::newRow("name character") << QList<int>{20, 'Z'} << -1 << ours;
    // Byte 81 is the zero that ends the destination name; a label length there makes a scope that
    // runs past the data.
    QTest::newRow("scope label beyond end") << QList<int>{81, 0x3F} << -1 << ours;
    // 0x40 is above 63, the largest length a name label can carry.
    QTest::newRow("scope label too long") << QList<int>{81, 0x40} << -1 << ours;
    QTest::newRow("not SMB") << QList<int>{83, 'X'} << -1 << ours;
    QTest::newRow("wrong command") << QList<int>{86, 0x32} << -1 << ours;
    QTest::newRow("word count") << QList<int>{114, 14} << -1 << ours;
    QTest::newRow("total data count") << QList<int>{117, 18} << -1 << ours;
    QTest::newRow("setup count") << QList<int>{141, 2} << -1 << ours;
    QTest::newRow("wrong opcode") << QList<int>{143, 2} << -1 << ours;
    // 88 + 1 moves the data start past 170, so 19 bytes no longer fit within 189.
    QTest::newRow("data offset beyond end") << QList<int>{139, 89} << -1 << ours;
    // An offset of 80 lands inside the mailslot name, which fills offsets 69 to 87 of the SMB
    // part.
    QTest::newRow("data offset into name") << QList<int>{139, 80} << -1 << ours;
    // DataCount and the total data count are both raised to 20, so they still agree but one more
    // byte than exists is claimed.
    QTest::newRow("data count beyond end") << QList<int>{137, 20, 117, 20} << -1 << ours;
    // ByteCount one above the real 38.
    QTest::newRow("byte count beyond end") << QList<int>{149, 39} << -1 << ours;
    // With ByteCount 18 and no data, the bytes hold the 18 name characters and no zero.
    QTest::newRow("name without zero")
        << QList<int>{149, 18, 137, 0, 117, 0} << -1 << ours; // bytes hold the name alone
    // Cut at each field boundary, the length field telling the truth.
    for (int cut :
         {0,   1,   2,   4,   8,   10,  12,  14,  15,  47,  48,  81,  82,  86,  114, 115, 117, 119,
          121, 123, 125, 127, 131, 133, 135, 137, 139, 141, 143, 145, 147, 149, 151, 169, 170, 188})
        QTest::addRow("cut at %d", cut) << QList<int>{} << cut << ours;
}

// The patch loop reads pairs, so an odd trailing element in a list is ignored.
void TestMailslotCodec::malformed_dropped()
{
    QFETCH(QList<int>, patch);
    QFETCH(int, cut);
    QFETCH(QByteArray, slot);
    TBytes wire = encode_mailslot_datagram(checkout_datagram(refresh_frame()));
    // The unmodified datagram must be accepted first, so a rejection below comes from the patch or
    // the cut alone.
    QVERIFY(mailslot_data_for(wire, "checkout")); // the unspoilt one is taken
    for (qsizetype i = 0; i + 1 < patch.size(); i += 2)
        wire[static_cast<std::size_t>(patch[i])] = static_cast<std::uint8_t>(patch[i + 1]);
    if (cut >= 0) {
        wire.resize(static_cast<std::size_t>(cut));
        // Once the cut keeps more than the 14-byte header, DGM_LENGTH is set to the bytes kept, so
        // the lookup cannot reject the datagram just because the length disagrees; for example, a
        // cut of 170 gives 156.
        if (cut >= 14)
            put_be16(wire, 10, static_cast<quint16>(cut - 14));
    }
    // slot is "checkout" in lower case for every row except the first, which names another slot.
    QVERIFY(!mailslot_data_for(wire, slot.toStdString()));
}

// Every strict prefix of a valid datagram, from 0 to 188 bytes, must fail to decode.
void TestMailslotCodec::every_prefix_dropped()
{
    const TBytes wire = encode_mailslot_datagram(checkout_datagram(refresh_frame()));
    for (std::size_t n = 0; n < wire.size(); ++n) {
        // A copy of exactly n bytes, so that a read past it shows under the sanitizers.
        const TBytes prefix(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(n));
        QVERIFY2(!decode_mailslot_datagram(prefix), qPrintable(QString::number(n)));
    }
}

void TestMailslotCodec::reads_datagrams_from_samba_and_with_scope()
{
    // Samba neither pads the data nor sets MaxParameterCount; a scope may follow a name.
    TBytes wire = encode_mailslot_datagram(checkout_datagram(bytes_of("hello")));
    // The SMB header begins at 82, after the 14-byte datagram header and the two 34-byte encoded
    // names.
    const std::size_t smb = 82;
    // The mailslot name starts 69 bytes into the SMB part and is 19 bytes long with its zero, so
    // name_end is 170.
    const std::size_t name_end = smb + 69 + 19;
    const std::size_t data_offset = wire[139] | wire[140] << 8;
    // Removes any padding between the name and the data; with this slot name, 69 + 19 = 88 is
    // already a multiple of 4, so nothing is removed.
    wire.erase(wire.begin() + static_cast<std::ptrdiff_t>(name_end),
               wire.begin() + static_cast<std::ptrdiff_t>(smb + data_offset));
    const auto unpadded = static_cast<quint16>(name_end - smb);
    // Both the field at 135 and DataOffset at 139 are set to the unpadded 88, so the data is
    // located straight after the name.
    put_le16(wire, 135, unpadded);
    put_le16(wire, 139, unpadded);
    // ByteCount becomes the 19 name bytes plus the 5 data bytes.
    put_le16(wire, 149, static_cast<quint16>(19 + 5));
    put_le16(wire, 119, 0);
    // Scope "AB" on the destination name.
    wire.insert(wire.begin() + 81, {2, 'A', 'B'});
    // DGM_LENGTH has to grow by the three inserted bytes.
    put_be16(wire, 10, static_cast<quint16>(wire.size() - 14));
    const auto data = mailslot_data_for(wire, "CHECKOUT");
    QVERIFY(data);
    QVERIFY(*data == bytes_of("hello"));
}

void TestMailslotCodec::frame_reader_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("taken");
    // Any frame shorter than the 8-byte header is refused.
    for (int n = 0; n < 8; ++n)
        QTest::addRow("%d bytes", n) << n << false;
    QTest::newRow("header only") << 8 << true;
    QTest::newRow("19-byte frame") << 19 << true;
    // The payload may be at most 65535 bytes; one byte more is refused.
    QTest::newRow("largest payload") << 8 + 65535 << true;
    QTest::newRow("payload too large") << 8 + 65536 << false;
}

void TestMailslotCodec::frame_reader()
{
    QFETCH(int, size);
    QFETCH(bool, taken);
    // Bytes after the header keep the 0xAB fill, so the payload content does not affect whether a
    // frame is taken.
    TBytes frame(static_cast<std::size_t>(size), 0xAB);
    if (size >= 8)
        write_sender({0x01020304u, -2}, std::span<std::uint8_t, 8>(frame.data(), 8));
    const auto header = read_frame(frame);
    QCOMPARE(header.has_value(), taken);
    if (taken) {
        QCOMPARE(header->Id, 0x01020304u);
        QCOMPARE(header->NumMsg, -2);
        // Id is little-endian, and NumMsg -2 gives 0xFE as its low byte at offset 4.
        QCOMPARE(frame[0], 0x04); // little-endian on the wire
        QCOMPARE(frame[4], 0xFE);
    }
}

void TestMailslotCodec::crc_check_value()
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789"; an empty input gives 0.
    QCOMPARE(sender_id_crc(bytes_of("123456789")), 0xCBF43926u);
    QCOMPARE(sender_id_crc({}), 0u);
}

void TestMailslotCodec::sender_block_layout()
{
    const auto block = sender_id_block(0x00012345u, QStringLiteral("operator"),
                                       QStringLiteral("CRIB-PC"), 45000.5, 3);
    // The Id 0x00012345 is stored little-endian from offset 0, so 0x45 is at 0 and 0x01 at 2.
    QCOMPARE(block[0], 0x45);
    QCOMPARE(block[2], 0x01);
    // The logon name is UTF-16LE from offset 4, two bytes per character, with room for 32
    // characters up to offset 67.
    QCOMPARE(block[4], 'o');
    QCOMPARE(block[5], 0);
    QCOMPARE(block[4 + 2 * 7], 'r');
    QCOMPARE(block[4 + 2 * 8], 0); // terminating zero, rest zero-filled
    QCOMPARE(block[67], 0);
    // The computer name follows at 68 in the same form; the byte at 100 holds the last argument,
    // and the double at 104 holds the fourth.
    QCOMPARE(block[68], 'C');
    QCOMPARE(block[68 + 2 * 6], 'C');
    QCOMPARE(block[68 + 2 * 7], 0);
    QCOMPARE(block[100], 3);
    double days;
    std::memcpy(&days, block.data() + 104, 8);
    QCOMPARE(days, 45000.5);
    // A long logon name keeps its terminating zero inside its 32 characters.
    const auto long_name =
        sender_id_block(1, QString(40, QLatin1Char('u')), QStringLiteral("X"), 0, 0);
    // A 40-character name is cut to 31 characters so that its zero still fits at the 32nd
    // position.
    QCOMPARE(long_name[4 + 2 * 30], 'u');
    QCOMPARE(long_name[4 + 2 * 31], 0);
    // The two blocks differ only in the byte at 100, and the CRC must change with it.
    QVERIFY(sender_id_crc(block) !=
            sender_id_crc(sender_id_block(0x00012345u, QStringLiteral("operator"),
                                          QStringLiteral("CRIB-PC"), 45000.5, 4)));
}

QTEST_GUILESS_MAIN(TestMailslotCodec)
#include "test_mailslot_codec.moc"
