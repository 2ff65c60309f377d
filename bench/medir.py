#!/usr/bin/env python3
"""Mede o cofrali com um arquivo grande, lado a lado com o piso do hardware e
com o que um usuário usaria no lugar dele (jq, python3 com json).

Para cada ação do programa (a tela inicial, listar todos, criar, editar e
excluir), a mediana do tempo de parede e o pico de memória residente, e a
razão contra o piso justo dela, medido na mesma execução: as leituras que a
ação faz, cada uma com o cat do arquivo, mais o que ela escreve (a saída da
listagem, com cat; a cópia do arquivo com cp e sync, numa mudança), e a meta
de cada razão. Com --base BINARIO, as ações e a abertura rodam também com
outro cofrali (o de antes de uma mudança), alternados com o de agora, e a
razão entre os dois sai ao lado. Cada ação roda também
com o espaço de endereços limitado a 96 MiB (prlimit --as), onde não pode
abortar. Depois, o trabalho de criar um registro (a soma, os cinco
primeiros e uma regravação) feito pelo jq e pelo json do python3, e pelo
cofrali com o mesmo arquivo fora da forma em que ele grava (um espaço a mais,
como depois de uma edição à mão), que ele lê com o leitor de JSON geral; e o
tempo até o primeiro prompt do menu com o conjunto de exemplo, contra um cat
dos mesmos bytes. Por fim, o custo de guardar a versão que cada mudança
substitui (para desfazer): criar, editar e excluir lado a lado, com a versão
e sem ela (um arquivo no lugar do diretório das versões, onde o programa não
consegue guardá-la e só avisa), alternados na mesma execução. E a planilha:
exportar a lista para CSV contra o jq (@csv) e o csv do python3, e importar o
mesmo CSV numa lista vazia contra o csv e o json do python3, com a razão
contra criar um registro no arquivo que a importação produz. E um registro
enorme (um nome de 8 MiB, um de 50 MB): o pico de memória de cada ação
contra o tamanho dele. E desfazer: --versoes, --desfazer e --refazer num
diretório com versões, contra a tela inicial e contra o piso de uma
restauração (a cópia do arquivo com cp e sync), alternados (e, com --base,
criar, editar e excluir com a versão guardada e a nota dela, contra o
binário de base); --so-desfazer mede só isso. E a lista na linha de
comando: --listar, --buscar e --ordem contra a listagem do menu (--so-lista
mede só isso); e as opções que olham a lista inteira sem a mostrar
(--resumo, --relatorio) contra a própria listagem, alternadas: até 2x o
tempo dela e até 32 MiB.

Com --diretorio, os arquivos ficam nele, e não no temporário do sistema: um
XFS com reflink ou um btrfs montado ali mede a restauração que não copia os
blocos.

Uso: bench/medir.py [--registros N] [--repeticoes R] [--aberturas A] [--base BINARIO] [--so-desfazer]
                    [--so-lista] [--diretorio DIRETORIO]
(depois de compilar o cofrali em build/)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COFRALI = os.path.join(RAIZ, "build", "cofrali")
CONFERIR_FORMA = os.path.join(RAIZ, "build", "bench", "conferir_forma")
ENTRADA_CRIAR = b"4\nnovo\n1\n"

JQ = r"""
jq '[.[].valor] | add' investimentos.json > /dev/null &&
jq '.[:5]' investimentos.json > /dev/null &&
jq -c '. + [{"id": ((.[-1].id // 0) + 1), "nome": "novo", "valor": 1}]' investimentos.json > novo.json &&
sync novo.json && mv novo.json investimentos.json
"""

PYTHON = r"""
import json, os
def ler():
    with open("investimentos.json", encoding="utf-8") as f:
        return json.load(f)
sum(r["valor"] for r in ler())
ler()[:5]
lista = ler()
lista.append({"id": lista[-1]["id"] + 1 if lista else 1, "nome": "novo", "valor": 1})
with open("novo.json", "w") as f:
    json.dump(lista, f)
    f.flush()
    os.fsync(f.fileno())
os.replace("novo.json", "investimentos.json")
"""

# O piso justo de cada ação: as leituras inteiras do arquivo que ela faz
# (a tela inicial lê uma vez; listar, mais duas: uma mede as colunas, outra
# escreve; editar procura o registro antes de perguntar o resto), a saída que
# ela escreve e, numa mudança, uma cópia do arquivo levada ao disco. A meta
# é a razão que cada uma deve alcançar contra ele.
LER = "cat investimentos.json > /dev/null; "
COPIAR = "cp investimentos.json copia.json && sync copia.json"
PISOS = {"tela inicial": (LER, 2.0), "listar todos": (LER * 3 + "cat {saida} > /dev/null", 2.5),
         "criar": (LER + COPIAR, 1.5), "editar": (LER * 2 + COPIAR, 1.5), "excluir": (LER + COPIAR, 1.5)}


def acoes(registros):
    """As ações medidas, com a entrada de cada uma; editar e excluir mexem no registro do meio."""
    meio = str(max(1, registros // 2)).encode()
    return [("tela inicial", b""), ("listar todos", b"1\n"), ("criar", ENTRADA_CRIAR),
            ("editar", b"2\n" + meio + b"\nnovo\n7\n"), ("excluir", b"3\n" + meio + b"\n")]


def rodar_com_pouca_memoria(original, entrada):
    """Roda uma vez com --as=96M; devolve o código de saída."""
    with tempfile.TemporaryDirectory(dir=os.path.dirname(original)) as diretorio:
        shutil.copyfile(original, os.path.join(diretorio, "investimentos.json"))
        processo = subprocess.run(["prlimit", f"--as={96 << 20}", COFRALI], cwd=diretorio, input=entrada,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return processo.returncode, processo.stderr.decode(errors="replace").strip()


def rodar(comando, diretorio, entrada=b"", aceitar_avisos=False):
    """Roda uma vez; devolve (segundos, pico de memória em KiB).

    O pico vem do GNU time: o ru_maxrss de um filho do próprio Python herdaria
    o tamanho do Python de antes do exec.
    """
    memoria = os.path.join(diretorio, "..", os.path.basename(diretorio) + ".memoria")
    inicio = time.perf_counter()
    processo = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memoria] + comando, cwd=diretorio,
                              input=entrada, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    segundos = time.perf_counter() - inicio
    if processo.returncode != 0 or (processo.stderr and not aceitar_avisos):
        sys.exit(f"falhou: {comando}: {processo.stderr.decode(errors='replace')}")
    with open(memoria) as arquivo:
        pico = int(arquivo.read().split()[-1])
    os.remove(memoria)
    return segundos, pico


def preparar(original, diretorio):
    """Uma cópia do original no diretório, no cache de páginas, como estaria
    para quem acabou de usá-la."""
    shutil.copyfile(original, os.path.join(diretorio, "investimentos.json"))
    subprocess.run(["cat", "investimentos.json"], cwd=diretorio, stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["sync"], check=True)


def medir_lado_a_lado(comandos, original, repeticoes):
    """Cada comando (nome, argumentos, entrada) numa cópia nova do original,
    alternados a cada repetição: o que muda na máquina durante a medição pesa
    igual para todos. Devolve {nome: (mediana em segundos, pico em KiB)}."""
    tempos = {nome: [] for nome, _, _ in comandos}
    memorias = {nome: [] for nome, _, _ in comandos}
    for _ in range(repeticoes):
        for nome, comando, entrada in comandos:
            with tempfile.TemporaryDirectory(dir=os.path.dirname(original)) as diretorio:
                preparar(original, diretorio)
                segundos, memoria = rodar(comando, diretorio, entrada)
            tempos[nome].append(segundos)
            memorias[nome].append(memoria)
    return {nome: (statistics.median(tempos[nome]), max(memorias[nome])) for nome in tempos}


def medir(nome, comando, original, repeticoes, entrada=b""):
    tempo, memoria = medir_lado_a_lado([(nome, comando, entrada)], original, repeticoes)[nome]
    return nome, tempo, memoria


def medir_acoes(original, registros, repeticoes, base, saida_da_listagem):
    """A tabela das ações: cada uma ao lado do seu piso (e do binário de base)."""
    print(f"{'cofrali, por ação':16}{'tempo':>9}{'memória':>12}{'piso':>9}{'/ piso':>8}{'meta':>7}{'':5}"
          + (f"{'base':>9}{'/ base':>8}" if base else "") + "   com --as=96M")
    for nome, entrada in acoes(registros):
        piso, meta = PISOS[nome]
        comandos = [("cofrali", [COFRALI], entrada), ("piso", ["sh", "-c", piso.format(saida=saida_da_listagem)], b"")]
        if base:
            comandos.append(("base", [base], entrada))
        medidas = medir_lado_a_lado(comandos, original, repeticoes)
        tempo, memoria = medidas["cofrali"]
        razao = tempo / medidas["piso"][0]
        status, erros = rodar_com_pouca_memoria(original, entrada)
        pouca = "ok" if status == 0 and not erros else f"status {status}: {erros[:60]}"
        linha = (f"{nome:16}{tempo:8.3f}s{memoria / 1024:8.1f} MiB{medidas['piso'][0]:8.3f}s{razao:7.2f}x"
                 f"{meta:6.1f}x {'sim' if razao <= meta else 'não':4}")
        if base:
            linha += f"{medidas['base'][0]:8.3f}s{tempo / medidas['base'][0]:7.2f}x"
        print(f"{linha}   {pouca}")


def medir_lista(original, repeticoes):
    """--listar, --buscar e --ordem lado a lado com a listagem do menu (a
    meta: até 2x o tempo dela e até 32 MiB; --ordem nome pode custar mais)."""
    comandos = [("listar todos (menu)", [COFRALI], b"1\n"), ("--listar", [COFRALI, "--listar"], b""),
                ("--buscar acao", [COFRALI, "--buscar", "acao"], b""),
                ("--listar --ordem valor", [COFRALI, "--listar", "--ordem", "valor"], b""),
                ("--listar --ordem id", [COFRALI, "--listar", "--ordem", "id"], b""),
                ("--listar --ordem nome", [COFRALI, "--listar", "--ordem", "nome"], b"")]
    medidas = medir_lado_a_lado(comandos, original, repeticoes)
    base = medidas["listar todos (menu)"][0]
    print(f"\n{'a lista na linha de comando':26}{'tempo':>10}{'memória':>12}{'/ listagem':>12}   meta: 2x e 32 MiB")
    for nome, _, _ in comandos:
        tempo, memoria = medidas[nome]
        meta = "" if nome.startswith("listar todos") or nome.endswith("nome") else (
            " sim" if tempo / base <= 2 and memoria <= 32 * 1024 else " não")
        print(f"{nome:26}{tempo:9.3f}s{memoria / 1024:9.1f} MiB{tempo / base:11.2f}x  {meta}")


# As opções que leem a lista inteira para dizer algo dela, medidas contra a
# listagem de todos (o menu, "1"), alternadas: a meta é até 2x o tempo dela e
# até 32 MiB de pico.
CONTRA_A_LISTAGEM = [("--resumo", [COFRALI, "--resumo"]),
                     ("--relatorio", [COFRALI, "--relatorio", "relatorio.html"])]
META_CONTRA_A_LISTAGEM, MEMORIA_CONTRA_A_LISTAGEM = 2.0, 32 << 10  # KiB


def medir_contra_a_listagem(original, repeticoes):
    print("\nonde o dinheiro está: cada opção contra listar todos, alternados")
    comandos = [("listar todos", [COFRALI], b"1\n")] + [(nome, comando, b"") for nome, comando in CONTRA_A_LISTAGEM]
    medidas = medir_lado_a_lado(comandos, original, repeticoes)
    listagem = medidas["listar todos"][0]
    print(f"{'':26}{'tempo':>10}{'memória':>12}{'/ listagem':>12}{'meta':>7}")
    for nome, _, _ in comandos:
        tempo, memoria = medidas[nome]
        alcancada = tempo / listagem <= META_CONTRA_A_LISTAGEM and memoria <= MEMORIA_CONTRA_A_LISTAGEM
        meta = "" if nome == "listar todos" else f"{META_CONTRA_A_LISTAGEM:6.1f}x {'sim' if alcancada else 'não'}"
        print(f"{nome:26}{tempo:9.3f}s{memoria / 1024:9.1f} MiB{tempo / listagem:11.2f}x {meta}".rstrip())


def medir_versoes(original, registros, repeticoes):
    """Criar, editar e excluir com a versão guardada e sem ela, alternados; medianas."""
    tempos = {}
    for nome, entrada in acoes(registros)[2:]:
        com, sem = [], []
        for _ in range(repeticoes):
            for guardar, lista in ((True, com), (False, sem)):
                with tempfile.TemporaryDirectory(dir=os.path.dirname(original)) as diretorio:
                    preparar(original, diretorio)
                    if not guardar:
                        with open(os.path.join(diretorio, ".investimentos.json.versoes"), "w") as arquivo:
                            arquivo.write("não é um diretório")
                    lista.append(rodar([COFRALI], diretorio, entrada, aceitar_avisos=not guardar)[0])
        tempos[nome] = (statistics.median(com), statistics.median(sem))
    return tempos


def medir_desfazer(original, registros, repeticoes, base):
    """A tela inicial, --versoes, --desfazer e --refazer, alternados no mesmo
    diretório, com três versões guardadas antes; --desfazer e --refazer se
    alternam, e a caminhada segue valendo. Com base, as mudanças do menu
    contra ela, cada uma numa cópia nova."""
    print("\ndesfazer: cada opção contra a tela inicial, no mesmo diretório com versões")
    with tempfile.TemporaryDirectory(dir=os.path.dirname(original)) as diretorio:
        preparar(original, diretorio)
        for _ in range(3):
            rodar([COFRALI], diretorio, ENTRADA_CRIAR)
        # O piso de uma restauração: a cópia da lista levada ao disco, com o
        # cp (que, onde o sistema de arquivos deixa, também divide os blocos).
        # Onde a restauração divide os blocos, o arquivo novo não está no
        # cache de páginas: a primeira tela depois dela lê do disco, e a
        # medida de comparação é a segunda.
        comandos = [("--desfazer", [COFRALI, "--desfazer"]), ("tela inicial, logo depois", [COFRALI]),
                    ("tela inicial", [COFRALI]), ("--versoes", [COFRALI, "--versoes"]),
                    ("--refazer", [COFRALI, "--refazer"]), ("piso: cp + sync", ["sh", "-c", COPIAR])]
        tempos = {nome: [] for nome, _ in comandos}
        for _ in range(repeticoes):
            for nome, comando in comandos:
                tempos[nome].append(rodar(comando, diretorio)[0])
        tela = statistics.median(tempos["tela inicial"])
        piso = statistics.median(tempos["piso: cp + sync"])
        print(f"{'':26}{'tempo':>10}{'/ tela inicial':>16}{'/ piso':>9}")
        for nome, _ in comandos:
            tempo = statistics.median(tempos[nome])
            print(f"{nome:26}{tempo:9.3f}s{tempo / tela:15.2f}x{tempo / piso:8.2f}x")
    if base:
        print("\numa gravação com a versão e a nota, contra a base (que guarda só a versão)")
        print(f"{'':26}{'cofrali':>10}{'base':>10}{'razão':>9}")
        for nome, entrada in acoes(registros)[2:]:
            medidas = medir_lado_a_lado([("cofrali", [COFRALI], entrada), ("base", [base], entrada)], original,
                                        repeticoes)
            com, sem = medidas["cofrali"][0], medidas["base"][0]
            print(f"{nome:26}{com:9.3f}s{sem:9.3f}s{com / sem:8.3f}x")


JQ_EXPORTAR = "jq -r '.[] | [.id, .nome, .valor] | @csv' investimentos.json > saida.csv"

PYTHON_EXPORTAR = r"""
import csv, json
with open("investimentos.json", encoding="utf-8") as f:
    lista = json.load(f)
with open("saida.csv", "w", encoding="utf-8-sig", newline="") as f:
    escritor = csv.writer(f, delimiter=";")
    escritor.writerow(["id", "nome", "valor"])
    for r in lista:
        escritor.writerow([r["id"], r["nome"], r["valor"]])
"""

PYTHON_IMPORTAR = r"""
import csv, json, os, sys
with open("investimentos.json", encoding="utf-8") as f:
    lista = json.load(f)
proximo = max((r["id"] for r in lista), default=0) + 1
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    for linha in csv.DictReader(f, delimiter=";"):
        lista.append({"id": proximo, "nome": linha["nome"], "valor": int(linha["valor"])})
        proximo += 1
with open("novo.json", "w") as f:
    json.dump(lista, f)
    f.flush()
    os.fsync(f.fileno())
os.replace("novo.json", "investimentos.json")
"""


def medir_planilha(pasta, original, repeticoes):
    """Exportar e importar o CSV da lista, lado a lado com o jq e o python3."""
    csv = os.path.join(pasta, "dados.csv")
    with tempfile.TemporaryDirectory(dir=pasta) as diretorio:
        shutil.copyfile(original, os.path.join(diretorio, "investimentos.json"))
        subprocess.run([COFRALI, "--exportar", csv], cwd=diretorio, check=True, stdout=subprocess.DEVNULL)
    vazio = os.path.join(pasta, "vazio.json")
    with open(vazio, "w") as arquivo:
        arquivo.write("[]")
    exportar = [medir("cofrali --exportar", [COFRALI, "--exportar", "saida.csv"], original, repeticoes)]
    if shutil.which("jq"):
        exportar.append(medir("jq @csv", ["sh", "-c", JQ_EXPORTAR], original, repeticoes))
    exportar.append(medir("python3 csv", [sys.executable, "-c", PYTHON_EXPORTAR], original, repeticoes))
    importar = [medir("cofrali --importar", [COFRALI, "--importar", csv], vazio, repeticoes),
                medir("python3 csv + json", [sys.executable, "-c", PYTHON_IMPORTAR, csv], vazio, repeticoes)]
    return exportar, importar


def medir_registro_longo(pasta, repeticoes):
    """Cada ação num arquivo de dois registros, um com um nome enorme (editado à
    mão: o programa não aceita um nome assim digitado): o pico de memória contra
    o tamanho desse registro, e se a ação roda com --as=96M."""
    linhas = []
    for rotulo, tamanho in (("nome de 8 MiB", 8 << 20), ("nome de 50 MB", 50_000_000)):
        original = os.path.join(pasta, f"longo-{tamanho}.json")
        registro = b'{"id": 1, "nome": "' + b"n" * tamanho + b'", "valor": 5}'
        with open(original, "wb") as arquivo:
            arquivo.write(b"[" + registro + b', {"id": 2, "nome": "b", "valor": 7}]')
        entradas = [("tela inicial", b""), ("listar todos", b"1\n"), ("criar", ENTRADA_CRIAR),
                    ("editar", b"2\n2\nnovo\n7\n"), ("excluir", b"3\n2\n")]
        for nome, entrada in entradas:
            _, tempo, memoria = medir(nome, [COFRALI], original, repeticoes, entrada)
            status, erros = rodar_com_pouca_memoria(original, entrada)
            pouca = "ok" if status == 0 and not erros else f"status {status}: {erros.splitlines()[0][:60]}"
            linhas.append((f"{rotulo}, {nome}", tempo, memoria, memoria * 1024 / len(registro), pouca))
    return linhas


def medir_abertura(repeticoes, base):
    """Tempo até o primeiro prompt com o conjunto de exemplo, contra cat da mesma tela."""
    with tempfile.TemporaryDirectory() as diretorio:
        semente = os.path.join(diretorio, "investimentos.json")
        with open(semente, "w") as arquivo:
            arquivo.write('[{"id": 1, "nome": "celular", "valor": 1500}, {"id": 2, "nome": "geladeira", '
                          '"valor": 1300}, {"id": 3, "nome": "notebook", "valor": 3500}, {"id": 4, "nome": '
                          '"IPhone", "valor": 7000}, {"id": 5, "nome": "Placa de Video", "valor": 1200}, '
                          '{"id": 6, "nome": "PS5", "valor": 4999}]')
        tela = subprocess.run([COFRALI], cwd=diretorio, stdin=subprocess.DEVNULL, capture_output=True,
                              check=True).stdout
        with open(os.path.join(diretorio, "tela.txt"), "wb") as arquivo:
            arquivo.write(tela)
        comandos = {"cofrali": [COFRALI], "cat": ["cat", "tela.txt"]}
        if base:
            comandos["base"] = [base]
        tempos = {nome: [] for nome in comandos}
        for _ in range(repeticoes):
            for nome, comando in comandos.items():
                inicio = time.perf_counter()
                subprocess.run(comando, cwd=diretorio, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               check=True)
                tempos[nome].append(time.perf_counter() - inicio)
        return {nome: statistics.median(lista) for nome, lista in tempos.items()}


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    argumentos.add_argument("--registros", type=int, default=1_000_000)
    argumentos.add_argument("--repeticoes", type=int, default=5)
    argumentos.add_argument("--aberturas", type=int, default=200)
    argumentos.add_argument("--base", help="outro binário do cofrali, medido lado a lado com o de agora")
    argumentos.add_argument("--so-desfazer", action="store_true", help="mede só desfazer (e a gravação, com --base)")
    argumentos.add_argument("--diretorio", help="onde os arquivos da medição ficam (outro sistema de arquivos)")
    argumentos.add_argument("--so-lista", action="store_true", help="mede só --listar, --buscar e --ordem")
    opcoes = argumentos.parse_args()

    with tempfile.TemporaryDirectory(dir=opcoes.diretorio) as pasta:
        original = os.path.join(pasta, "dados.json")
        subprocess.run([sys.executable, os.path.join(RAIZ, "bench", "gerar_dados.py"), str(opcoes.registros),
                        original], check=True)
        # Os números valem para o arquivo de todo dia, o que o programa grava:
        # se a forma mudar e o gerador não, o leitor rápido desistiria e a
        # medição mediria o leitor geral sem avisar.
        if subprocess.run([CONFERIR_FORMA, original]).returncode != 0:
            sys.exit("bench/gerar_dados.py não gera a forma escrita do programa: corrija-o antes de medir")
        tamanho = os.path.getsize(original)
        print(f"{opcoes.registros} registros, {tamanho / 1e6:.1f} MB, mediana de {opcoes.repeticoes} execuções\n")

        # O mesmo arquivo com um espaço a mais no começo, como depois de uma
        # edição à mão: fora da forma gravada, quem lê é o leitor geral.
        editado = os.path.join(pasta, "editado.json")
        with open(original, "rb") as origem, open(editado, "wb") as destino:
            destino.write(b"[ " + origem.read()[1:])

        if opcoes.so_lista:
            medir_lista(original, opcoes.repeticoes)
            return
        if opcoes.so_desfazer:
            medir_desfazer(original, opcoes.registros, opcoes.repeticoes, opcoes.base)
            return

        saida_da_listagem = os.path.join(pasta, "listagem.txt")
        with tempfile.TemporaryDirectory(dir=pasta) as diretorio, open(saida_da_listagem, "wb") as saida:
            preparar(original, diretorio)
            subprocess.run([COFRALI], cwd=diretorio, input=b"1\n", stdout=saida, check=True)
        medir_acoes(original, opcoes.registros, opcoes.repeticoes, opcoes.base, saida_da_listagem)
        medir_lista(original, opcoes.repeticoes)
        medir_contra_a_listagem(original, opcoes.repeticoes)

        print("\ncriar um registro: a soma, os cinco primeiros e uma regravação")
        resultados = [medir("cofrali", [COFRALI], original, opcoes.repeticoes, ENTRADA_CRIAR)]
        if shutil.which("jq"):
            resultados.append(medir("jq", ["sh", "-c", JQ], original, opcoes.repeticoes))
        resultados.append(medir("python3 json", [sys.executable, "-c", PYTHON], original, opcoes.repeticoes))
        resultados.append(medir("cofrali, editado à mão", [COFRALI], editado, opcoes.repeticoes, ENTRADA_CRIAR))

        _, tempo_cofrali, memoria_cofrali = resultados[0]
        print(f"{'':26}{'tempo':>10}{'memória':>12}{'tempo / cofrali':>18}")
        for nome, tempo, memoria in resultados:
            print(f"{nome:26}{tempo:9.3f}s{memoria / 1024:9.1f} MiB{tempo / tempo_cofrali:17.2f}x")
        print(f"pico de memória do cofrali: {memoria_cofrali * 1024 / tamanho:.2f}x o tamanho do arquivo")

        exportar, importar = medir_planilha(pasta, original, opcoes.repeticoes)
        for titulo, linhas in (("exportar a lista para CSV", exportar), ("importar o CSV numa lista vazia", importar)):
            print(f"\n{titulo}")
            print(f"{'':26}{'tempo':>10}{'memória':>12}{'tempo / cofrali':>18}")
            for nome, tempo, memoria in linhas:
                print(f"{nome:26}{tempo:9.3f}s{memoria / 1024:9.1f} MiB{tempo / linhas[0][1]:17.2f}x")
        print(f"importar / criar no arquivo que ela produz: {importar[0][1] / tempo_cofrali:.2f}x")

        print("\nguardar a versão que a mudança substitui (para desfazer), lado a lado")
        print(f"{'':26}{'com versão':>12}{'sem versão':>12}{'razão':>9}")
        for nome, (com, sem) in medir_versoes(original, opcoes.registros, opcoes.repeticoes).items():
            print(f"{nome:26}{com:11.3f}s{sem:11.3f}s{com / sem:8.2f}x")
        medir_desfazer(original, opcoes.registros, opcoes.repeticoes, opcoes.base)

        print("\num registro enorme (um nome editado à mão): memória contra o tamanho do registro")
        print(f"{'':34}{'tempo':>10}{'memória':>12}{'/ registro':>12}   com --as=96M")
        for nome, tempo, memoria, razao, pouca in medir_registro_longo(pasta, min(opcoes.repeticoes, 3)):
            print(f"{nome:34}{tempo:9.3f}s{memoria / 1024:9.1f} MiB{razao:11.2f}x   {pouca}")

    abertura = medir_abertura(opcoes.aberturas, opcoes.base)
    print(f"\naté o primeiro prompt, conjunto de exemplo, mediana de {opcoes.aberturas}: "
          f"cofrali {abertura['cofrali'] * 1000:.2f} ms, cat da mesma tela {abertura['cat'] * 1000:.2f} ms, "
          f"razão {abertura['cofrali'] / abertura['cat']:.2f}x (meta 1.3x)")
    if opcoes.base:
        print(f"base {abertura['base'] * 1000:.2f} ms, cofrali / base {abertura['cofrali'] / abertura['base']:.2f}x")


if __name__ == "__main__":
    main()
